/*
 * Checks how grades are worded: score_text for one assignment's grade, and grades_note for the
 * whole course page with its current grade, weighted groups and linked rows. The expected strings
 * are exact, so they pin the escaping of Canvas text and the omission of whatever is left unset.
 */
#include "sync/notes/grades_note.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessarine::sync {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The GradeFacts values here are points possible, grading type, score and grade text, then
// excused, late and missing. Excused beats any score. Missing with no score reads missing, but
// with a score it is added in parentheses, as late is. No score shows a dash. Points grading shows
// no grade text, letter and percent grading add it, and pass/fail shows only it. With no points
// possible, the score stands alone.
TEST(ScoreText, AsTheStudentSeesItOnCanvas) {
  struct Case {
    GradeFacts grade;
    std::string expected;
  };
  const Case cases[] = {
      {{20, "points", 18, "18", false, false, false}, "18 / 20"},
      {{20, "points", 18.5, "18.5", false, false, false}, "18.5 / 20"},
      {{20, "points", std::nullopt, "", false, false, false}, "\xE2\x80\x94"},
      {{20, "points", std::nullopt, "", true, false, false}, "excused"},
      {{20, "points", 20, "20", true, false, false}, "excused"},
      {{20, "points", std::nullopt, "", false, false, true}, "missing"},
      {{20, "points", 0, "0", false, false, true}, "0 / 20 (missing)"},
      {{20, "points", 15, "15", false, true, false}, "15 / 20 (late)"},
      {{20, "points", std::nullopt, "", false, true, false}, "\xE2\x80\x94 (late)"},
      {{20, "letter_grade", 18, "A-", false, false, false}, "18 / 20 (A-)"},
      {{100, "percent", 91, "91%", false, false, false}, "91 / 100 (91%)"},
      {{1, "pass_fail", 1, "complete", false, false, false}, "complete"},
      {{std::nullopt, "points", 3, "3", false, false, false}, "3"},
      // Canvas's own text is still text.
      {{10, "letter_grade", 9, "<b>A</b>", false, false, false}, "9 / 10 (\\<b>A\\</b>)"},
  };
  for (const auto& [grade, expected] : cases) {
    EXPECT_EQ(score_text(grade), expected) << expected;
  }
}

// Groups are name, weight and rows, and a row is name, note path, due day and grade. The empty
// Extra credit group and the row with no note path or due day test what the note leaves out.
GradesFacts weighted_course() {
  GradesFacts facts;
  facts.fields.canvas_id = 101;
  facts.fields.course = "Biology 101";
  facts.fields.canvas_url = "https://school.test/courses/101/grades";
  facts.course_name = "Biology 101";
  facts.current_score = 87.456;
  facts.current_grade = "B+";
  GradeGroup labs{"Labs", 40, {}};
  labs.rows.push_back({"Lab report",
                       "School/Biology 101/Assignments/Lab report.md",
                       "2026-12-07",
                       {20, "points", 18, "18", false, true, false}});
  labs.rows.push_back(
      {"Lab | two", "", std::nullopt, {20, "points", std::nullopt, "", false, false, false}});
  GradeGroup empty{"Extra credit", 0, {}};
  GradeGroup exams{"Exams", 60, {}};
  exams.rows.push_back({"Midterm",
                        "School/Biology 101/Quizzes/Midterm.md",
                        "2026-10-15",
                        {50, "points", std::nullopt, "", true, false, false}});
  facts.groups = {labs, empty, exams};
  return facts;
}

TEST(GradesNote, WeightedGroupsWithScoresAndLinks) {
  const std::string note = grades_note(weighted_course());
  // updated_at is quoted even when empty, and the current score 87.456 prints as 87.46%. The empty
  // group gets no section. Row note paths lose .md and escape their pipe for the table, and a row
  // with no path is plain escaped text with an empty due cell.
  const std::string expected =
      "---\ncanvas_id: 101\ncanvas_type: grades\ncourse: Biology 101\n"
      "canvas_url: \"https://school.test/courses/101/grades\"\nupdated_at: \"\"\n---\n"
      "%% Tessarine rewrites this note on every Canvas sync, with your grades as Canvas shows "
      "them; changes here are not kept. %%\n\n"
      "# Grades: Biology 101\n"
      "\nCurrent grade: 87.46% (B+)\n"
      "\n## Labs (40% of the grade)\n\n"
      "| Assignment | Due | Score |\n| --- | --- | --- |\n"
      "| [[School/Biology 101/Assignments/Lab report\\|Lab report]] | 2026-12-07 | "
      "18 / 20 (late) |\n"
      "| Lab \\| two |  | \xE2\x80\x94 |\n"
      "\n## Exams (60% of the grade)\n\n"
      "| Assignment | Due | Score |\n| --- | --- | --- |\n"
      "| [[School/Biology 101/Quizzes/Midterm\\|Midterm]] | 2026-10-15 | excused |\n";
  EXPECT_EQ(note, expected);
}

TEST(GradesNote, NothingMadeUpWhereCanvasHidesOrDoesNotWeight) {
  GradesFacts facts = weighted_course();
  facts.current_score.reset();
  facts.current_grade.clear();
  // With weights unset the headings carry no share, and with no current score or grade the
  // current-grade line is dropped.
  for (auto& group : facts.groups) group.weight.reset();
  const std::string hidden = grades_note(facts);
  EXPECT_FALSE(contains(hidden, "Current")) << hidden;
  EXPECT_FALSE(contains(hidden, "% of the grade")) << hidden;
  EXPECT_TRUE(contains(hidden, "\n## Labs\n\n")) << hidden;

  // A score without a letter, and a letter without a score.
  facts.current_score = 92;
  EXPECT_TRUE(contains(grades_note(facts), "\nCurrent grade: 92%\n"));
  facts.current_score.reset();
  facts.current_grade = "A";
  EXPECT_TRUE(contains(grades_note(facts), "\nCurrent grade: A\n"));
}

TEST(GradesNote, HostileGroupAndCourseNamesStayText) {
  GradesFacts facts = weighted_course();
  facts.course_name = "Bio [[x]]\n# y";
  facts.groups[0].name = "<script>alert(1)</script>";
  // A row name inside the wikilink follows vault_link's swaps, so "A]] [[B" shows as "A)) ((B".
  // The course name's line break becomes a space before its escaped '#'.
  facts.groups[0].rows[0].name = "A]] [[B";
  const std::string note = grades_note(facts);
  EXPECT_TRUE(contains(note, "# Grades: Bio \\[\\[x\\]\\] \\# y\n")) << note;
  EXPECT_TRUE(contains(note, "## \\<script>alert(1)\\</script> (40% of the grade)")) << note;
  EXPECT_TRUE(contains(note, "[[School/Biology 101/Assignments/Lab report\\|A)) ((B]]")) << note;
}

}  // namespace
}  // namespace tessarine::sync
