// Canvas's own facts about a piece of work as it gives them to the student:
// its rubric and the student's grade. Read by the listing, shown by the notes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessarine::sync {

struct RubricRating {
  std::string description;
  std::string long_description;
  std::optional<double> points;
};

struct RubricCriterion {
  std::string description;
  std::string long_description;
  std::optional<double> points;
  std::vector<RubricRating> ratings;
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

}  // namespace tessarine::sync
