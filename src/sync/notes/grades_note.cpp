/*
 * Writes the grades note. score_text turns one GradeFacts into a score string. grades_note writes
 * front matter, an Obsidian %% comment saying the note is rewritten, the current grade, and one
 * table for each non-empty group. Each row's name links to its note when a path is given.
 */
#include "sync/notes/grades_note.hpp"

#include "sync/notes/note_text.hpp"

namespace tessarine::sync {

std::string score_text(const GradeFacts& grade) {
  if (grade.excused) return "excused";
  std::string out;
  if (grade.score) {
    // A pass/fail item with a grade shows only that grade text, with no points.
    if (grade.grading_type == "pass_fail" && !grade.grade.empty()) {
      out = inline_text(grade.grade);
    } else {
      out = points_text(*grade.score);
      if (grade.points_possible) out += " / " + points_text(*grade.points_possible);
      // A letter, a percentage or a pass mark is what Canvas shows first.
      const bool other_scale = grade.grading_type == "letter_grade" ||
                               grade.grading_type == "gpa_scale" || grade.grading_type == "percent";
      // For example, 18 out of 20 on a letter scale with "A-" gives "18 / 20 (A-)".
      if (other_scale && !grade.grade.empty()) out += " (" + inline_text(grade.grade) + ")";
    }
  } else if (grade.missing) {
    // Missing with no score returns plain "missing" rather than "— (missing)".
    return "missing";
  } else {
    out = "\xE2\x80\x94";  // —
  }
  if (grade.missing) out += " (missing)";
  // Both flags stack: "0 / 10 (missing) (late)".
  if (grade.late) out += " (late)";
  return out;
}

std::string grades_note(const GradesFacts& facts) {
  FrontMatter fields = facts.fields;
  fields.canvas_type = "grades";
  std::string out = front_matter(fields);
  out +=
      "%% Tessarine rewrites this note on every Canvas sync, with your grades as Canvas shows "
      "them; changes here are not kept. %%\n\n";
  const std::string course = inline_text(facts.course_name);
  out += "# Grades" + (course.empty() ? std::string() : ": " + course) + "\n";
  std::string current;
  if (facts.current_score) current = points_text(*facts.current_score) + "%";
  if (const std::string grade = inline_text(facts.current_grade); !grade.empty()) {
    // Gives "87.46% (B+)", or the grade alone when there is no score.
    current += current.empty() ? grade : " (" + grade + ")";
  }
  if (!current.empty()) out += "\nCurrent grade: " + current + "\n";
  for (const auto& group : facts.groups) {
    // Groups with no rows are skipped, so no empty table is written.
    if (group.rows.empty()) continue;
    std::string name = inline_text(group.name);
    if (name.empty()) name = "Assignments";
    out += "\n## " + name;
    if (group.weight) out += " (" + points_text(*group.weight) + "% of the grade)";
    out += "\n\n| Assignment | Due | Score |\n| --- | --- | --- |\n";
    for (const auto& row : group.rows) {
      const std::string shown = row.note_path.empty()
                                    ? inline_text(row.name)
                                    : wikilink(note_target(row.note_path), row.name, true);
      std::string score = score_text(row.grade);
      if (row.feedback && !row.note_path.empty()) {
        // The score links to the note's Feedback heading only when there is both a note and
        // feedback.
        score = wikilink(note_target(row.note_path) + "#Feedback", score, true);
      }
      out += "| " + shown + " | " + row.due_day.value_or("") + " | " + score + " |\n";
    }
  }
  return out;
}

}  // namespace tessarine::sync
