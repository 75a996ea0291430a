// The course's grades as the student sees them on Canvas: the current score
// and grade when the course shows them, then one table per assignment group.
// Rewritten on every sync; nothing in it is worked out here, so a figure
// Canvas hides never appears.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sync/canvas/canvas_items.hpp"
#include "sync/notes/note_text.hpp"

namespace tessarine::sync {

// "18 / 20", "—" before it is graded, "excused", "missing"; " (late)" or
// " (missing)" beside a score.
std::string score_text(const GradeFacts& grade);

struct GradeRow {
  std::string name;
  std::string note_path;  // vault-relative note (".md"); empty: no note to link
  std::optional<std::string> due_day;
  GradeFacts grade;
  bool feedback = false;  // the note has a Feedback section, which the score links to
};

struct GradeGroup {
  std::string name;
  std::optional<double> weight;  // percent, when the course weights groups
  std::vector<GradeRow> rows;    // in Canvas's order
};

struct GradesFacts {
  FrontMatter fields;  // canvas_type is set by the builder
  std::string course_name;
  std::optional<double> current_score;  // percent; nothing when hidden
  std::string current_grade;            // empty when hidden or none
  std::vector<GradeGroup> groups;       // in Canvas's order
};

std::string grades_note(const GradesFacts& facts);

}  // namespace tessarine::sync
