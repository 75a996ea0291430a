/*
 * Tests for the running changes note: change_line renders one Change as a bullet, whats_new_note
 * puts a timed section of such bullets, grouped by course, on top of the earlier note, and
 * with_folder_moved rewrites links when a course folder is renamed. A sync with no changes gives
 * nullopt, so the caller writes nothing. Otherwise the header is written fresh, earlier sections
 * are carried verbatim below the new one, and only the newest 30 sections remain.
 */
#include "sync/notes/whats_new.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessarine::sync {
namespace {

using Kind = Change::Kind;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each Kind has its own sentence; the path is linked through note_target, so notes lose .md while
// files keep their extension, and names and extra text are Markdown-escaped.
TEST(ChangeLine, OneLinePerKindLinkingItsNoteOrFile) {
  const std::string bio = "School/Biology 101/";
  struct Case {
    Change change;
    std::string expected;
  };
  // A due_moved change with an empty new value reads as a removal and shows the old day instead,
  // and an empty path leaves the name as escaped text with no link.
  const Case cases[] = {
      {{"Bio", Kind::new_note, "page", "Cells", bio + "Pages/Cells.md", "", ""},
       "New page: [[School/Biology 101/Pages/Cells|Cells]]"},
      {{"Bio", Kind::changed_note, "assignment", "Lab report", bio + "Assignments/Lab report.md",
        "", ""},
       "Changed assignment: [[School/Biology 101/Assignments/Lab report|Lab report]]"},
      {{"Bio", Kind::new_file, "", "cells.png", bio + "Files/Week 1/cells.png", "", ""},
       "New file: [[School/Biology 101/Files/Week 1/cells.png|cells.png]]"},
      {{"Bio", Kind::replaced_file, "", "Syllabus.pdf", bio + "Files/Syllabus.pdf", "", ""},
       "Replaced file: [[School/Biology 101/Files/Syllabus.pdf|Syllabus.pdf]]"},
      {{"Bio", Kind::due_added, "", "Essay", bio + "Assignments/Essay.md", "", "2026-12-01"},
       "Due date added: [[School/Biology 101/Assignments/Essay|Essay]] on 2026-12-01"},
      {{"Bio", Kind::due_moved, "", "Lab report", bio + "Assignments/Lab report.md", "2026-12-07",
        "2026-12-09"},
       "Due date moved: [[School/Biology 101/Assignments/Lab report|Lab report]] from 2026-12-07 "
       "to 2026-12-09"},
      {{"Bio", Kind::due_moved, "", "Essay", bio + "Assignments/Essay.md", "2026-12-07", ""},
       "Due date removed: [[School/Biology 101/Assignments/Essay|Essay]] (was 2026-12-07)"},
      {{"Bio", Kind::graded, "", "Lab report", bio + "Assignments/Lab report.md", "",
        "18 / 20 (late)"},
       "Graded: [[School/Biology 101/Assignments/Lab report|Lab report]]: 18 / 20 (late)"},
      {{"Bio", Kind::archived, "", "Old page", bio + "_archive/Pages/Old page.md", "", ""},
       "Archived: [[School/Biology 101/_archive/Pages/Old page|Old page]]"},
      {{"Bio", Kind::commented, "", "Lab report", bio + "Assignments/Lab report.md", "",
        "Dr. *Curie*"},
       "New comment on [[School/Biology 101/Assignments/Lab report|Lab report]] from Dr. "
       "\\*Curie\\*"},
      // Hostile names stay text; no path leaves the name alone.
      {{"Bio", Kind::new_note, "quiz", "x]] [[y", bio + "Quizzes/x y.md", "", ""},
       "New quiz: [[School/Biology 101/Quizzes/x y|x)) ((y]]"},
      {{"Bio", Kind::new_note, "announcement", "*hi*", "", "", ""}, "New announcement: \\*hi\\*"},
  };
  for (const auto& [change, expected] : cases) {
    EXPECT_EQ(change_line(change), expected);
  }
}

TEST(WhatsNewNote, NothingChangedAddsNothing) {
  // An empty change list returns nullopt whatever the previous note holds, so an unchanged sync
  // leaves the file alone.
  EXPECT_EQ(whats_new_note("anything", "2026-12-05 14:30", {}), std::nullopt);
}

// Biology's two changes are gathered under one course heading although History's change came
// between them, and the course name in its heading is escaped.
TEST(WhatsNewNote, NewSectionOnTopGroupedByCourse) {
  const std::vector<Change> first = {
      {"Biology 101", Kind::new_note, "page", "Cells", "S/Bio/Pages/Cells.md", "", ""},
      {"History [x]", Kind::new_file, "", "map.pdf", "S/His/Files/map.pdf", "", ""},
      {"Biology 101", Kind::graded, "", "Lab", "S/Bio/Assignments/Lab.md", "", "18 / 20"},
  };
  const auto note = whats_new_note("", "2026-12-05 14:30", first);
  ASSERT_TRUE(note);
  const std::string expected =
      "---\ncanvas_type: whats-new\n---\n"
      "%% Tessarine writes this note after every Canvas sync that changed something: the newest "
      "changes first, the last 30 syncs kept. %%\n\n"
      "# What's new\n"
      "\n## 2026-12-05 14:30\n"
      "\n### Biology 101\n\n"
      "- New page: [[S/Bio/Pages/Cells|Cells]]\n"
      "- Graded: [[S/Bio/Assignments/Lab|Lab]]: 18 / 20\n"
      "\n### History \\[x\\]\n\n"
      "- New file: [[S/His/Files/map.pdf|map.pdf]]\n";
  EXPECT_EQ(*note, expected);

  const std::vector<Change> second = {{"Biology 101", Kind::due_moved, "", "Lab",
                                       "S/Bio/Assignments/Lab.md", "2026-12-07", "2026-12-09"}};
  // A second sync keeps the header, puts its section above the first and carries the first
  // section's text to the end byte for byte.
  const auto next = whats_new_note(*note, "2026-12-06 09:05", second);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->starts_with(expected.substr(0, expected.find("\n## ")))) << *next;
  const auto newer = next->find("## 2026-12-06 09:05");
  const auto older = next->find("## 2026-12-05 14:30");
  ASSERT_NE(newer, std::string::npos);
  ASSERT_NE(older, std::string::npos);
  EXPECT_LT(newer, older);
  // The earlier section is carried over whole.
  EXPECT_TRUE(next->ends_with(expected.substr(expected.find("\n## ")))) << *next;
  // Writing the same note again is stable: one blank line between sections.
  EXPECT_FALSE(contains(*next, "\n\n\n")) << *next;
}

TEST(WhatsNewNote, KeepsTheNewest30Sections) {
  std::string note;
  // Thirty-five syncs, each adding one page named by its count; the day number wraps after 28, so
  // some section headings repeat.
  for (int sync = 0; sync < 35; ++sync) {
    char when[32];
    std::snprintf(when, sizeof when, "2026-12-%02d 10:00", sync % 28 + 1);
    const std::vector<Change> changes = {
        {"Bio", Kind::new_note, "page", "Page " + std::to_string(sync), "", "", ""}};
    note = *whats_new_note(note, when, changes);
  }
  std::size_t sections = 0;
  // Counts "## " headings that start a line; the first section also follows a newline because the
  // header comes before it.
  for (std::size_t at = note.find("\n## "); at != std::string::npos;
       at = note.find("\n## ", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, 30u);
  // Syncs 5 to 34 are the newest thirty, so Page 5 is the oldest kept and Page 4 the first
  // dropped.
  EXPECT_TRUE(contains(note, "Page 34"));
  EXPECT_TRUE(contains(note, "Page 5\n"));
  EXPECT_FALSE(contains(note, "Page 4\n"));
}

TEST(WhatsNewNote, ReadsEarlierSectionsWrittenByHandOrDamaged) {
  // Text before the first section (an old header, a student's line) is not
  // carried; a "## " heading that is no sync time belongs to its section.
  const std::string previous =
      "my own line\n## 2026-12-01 08:00\n\n- New page: A\n## Notes to self\nkeep me\r\n";
  const auto note = whats_new_note(previous, "2026-12-02 08:00",
                                   {{"Bio", Kind::new_note, "page", "B", "", "", ""}});
  ASSERT_TRUE(note);
  EXPECT_FALSE(contains(*note, "my own line"));
  // The earlier section comes back whole, with the CR LF ending of its last line turned into LF.
  EXPECT_TRUE(note->ends_with("## 2026-12-01 08:00\n\n- New page: A\n## Notes to self\nkeep me\n"))
      << *note;
}

TEST(WhatsNewNote, LinksFollowARenamedCourseFolder) {
  const std::string note =
      "## 2026-12-01 08:00\n\n### Bio\n\n- New page: [[S/Bio/Pages/A|A]]\n"
      "- New file: [[S/Bio/Files/x.pdf|x.pdf]]\n- [[S/Biology/Pages/B|B]] [[S/Bio|Bio]]\n";
  // Only link targets starting with the old folder and a slash move; "S/Biology/..." shares the
  // prefix but is another folder, and the bare "[[S/Bio|" link is left as written.
  EXPECT_EQ(with_folder_moved(note, "S/Bio", "S/Bio 2"),
            "## 2026-12-01 08:00\n\n### Bio\n\n- New page: [[S/Bio 2/Pages/A|A]]\n"
            "- New file: [[S/Bio 2/Files/x.pdf|x.pdf]]\n- [[S/Biology/Pages/B|B]] [[S/Bio|Bio]]\n");
  // An empty note stays empty.
  EXPECT_EQ(with_folder_moved("", "S/Bio", "S/Bio 2"), "");
}

}  // namespace
}  // namespace tessarine::sync
