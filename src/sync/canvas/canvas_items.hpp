// Canvas's own facts about a piece of work as it gives them to the student:
// its rubric, the student's grade, and the feedback on the student's work.
// Read by the listing, shown by the notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarine::sync {

struct RubricRating {
  std::string description;
  std::string long_description;
  std::optional<double> points;
  std::string id{};  // Canvas's, which an assessment names
};

struct RubricCriterion {
  std::string description;
  std::string long_description;
  std::optional<double> points;
  std::vector<RubricRating> ratings;
  std::string id{};
};

// One piece of work's grade as Canvas gives it to the student.
struct GradeFacts {
  std::optional<double> points_possible;
  std::string grading_type;  // "points", "letter_grade", "pass_fail", …
  std::optional<double> score;
  std::string grade;  // Canvas's own text: "18", "B+", "complete"
  bool excused = false;
  bool late = false;
  bool missing = false;
};

// A file attached to a comment on the student's work.
struct CommentFile {
  long long id = 0;
  std::string display_name{};
  std::uint64_t size = 0;
  std::string updated_at{};
  std::string content_type{};
  std::string url{};  // the download address
};

struct FeedbackComment {
  std::string author{};  // display name; empty when Canvas gives none
  std::string created_at{};
  std::string text{};  // plain text, as Canvas keeps comments
  std::vector<CommentFile> files{};
  std::string media_url{};   // an audio or video comment's address
  std::string media_type{};  // "audio", "video"
  bool mine = false;         // written by the student
};

// The assessment of one rubric criterion, by the criterion's id.
struct CriterionAssessment {
  std::string criterion_id{};
  std::optional<double> points{};
  std::string rating_id{};
  std::string comments{};
};

// What Canvas shows the student of their own work on one assignment. The
// grade parts are empty while Canvas hides the grade (not posted yet).
struct Feedback {
  long long assignment_id = 0;
  GradeFacts grade;  // points_possible and grading_type come from the assignment
  std::string workflow_state;
  std::string submitted_at;
  std::optional<long long> attempt;
  std::vector<FeedbackComment> comments;  // oldest first
  std::vector<CriterionAssessment> rubric;

  // Whether there is anything of the student's work to show.
  bool any() const {
    return grade.score || !grade.grade.empty() || grade.excused || grade.late || grade.missing ||
           !submitted_at.empty() || !comments.empty() || !rubric.empty();
  }
};

}  // namespace tessarine::sync
