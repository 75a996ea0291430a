// The deciding step alone: a listing, the last run's records and the course
// folder as plain values in, the actions out. No disk, no network.
#include "sync/pipeline/sync_plan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"

namespace tessarine::sync {
namespace {

constexpr const char* kBase = "https://school.test";

// Every test plans with this context: classes live at School in the vault and this course's folder
// is Bio, so notes link as School/Bio/...; a null previous means a first run with no records.
PlanContext context_for(const CourseRecord* previous) {
  PlanContext context;
  context.canvas_base = kBase;
  context.classes_in_vault = "School";
  context.folder_name = "Bio";
  context.previous = previous;
  return context;
}

// Course 5 with empty pages, files, folders, announcements and assignments lists, each marked
// whole; modules, quizzes, discussions and feedback keep their defaults, so tests that need them
// set them.
CourseListing bio() {
  CourseListing listing;
  listing.id = 5;
  listing.name = "Bio";
  listing.pages.whole = true;
  listing.files.whole = true;
  listing.folders.whole = true;
  listing.announcements.whole = true;
  listing.assignments.whole = true;
  return listing;
}

// A page keyed page:<id> with url p<id> and a fixed updated_at; some tests below pass no body at
// all.
ListedPage page(long long id, std::string title, std::optional<std::string> body) {
  ListedPage page;
  page.key = item_key(ItemKind::page, id);
  page.id = id;
  page.url = "p" + std::to_string(id);
  page.title = std::move(title);
  page.updated_at = "2026-10-01T00:00:00Z";
  page.body = std::move(body);
  return page;
}

// Whether the text holds a "<" that Markdown would read as the start of a tag.
// The front matter (YAML, quoted) is left out.
bool has_raw_tag(const std::string& note) {
  // Starts at the closing "---" of the front matter, searched from offset 4 to skip the opening
  // one, so it assumes every note it checks opens with front matter.
  const std::string text = note.substr(note.find("---\n", 4));
  for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    // A "<" counts as raw unless a backslash comes right before it; a "<" at the very start is
    // always raw.
    if (at == 0 || text[at - 1] != '\\') return true;
  }
  return false;
}

// Returns the first action with the key, or null when the plan has none.
const Action* find(const CoursePlan& plan, const std::string& key) {
  for (const auto& action : plan.actions) {
    if (action.key == key) return &action;
  }
  return nullptr;
}

// A DiskEntry carrying the SHA-256 hex of bytes, so a case can state a file's content as text and
// the plan compares it by digest.
DiskEntry file_with(const std::string& bytes) {
  return DiskEntry{false, sha256_hex(bytes)};
}

// What happens to a page's note, by what is on disk and what was recorded.
TEST(SyncPlan, APagesNoteIsWrittenKeptOrPutBeside) {
  // Page 1 has a body, so every case below has a note to render.
  const ListedPage changed = page(1, "Welcome", std::string("<p>new</p>"));
  // The note the plan renders for `changed`, to put on disk as "already there".
  const std::string rendered = [&] {
    CourseListing listing = bio();
    listing.pages.items = {changed};
    return find(plan_course(listing, {}, context_for(nullptr)), "page:1")->content;
  }();
  struct Case {
    const char* name;
    std::map<std::string, DiskEntry> disk;
    std::optional<ItemRecord> record;
    ActionKind expected;
    std::string move_from;
    bool ours_after = true;  // recorded as the sync's own note afterwards
  };
  // The record of the sync's own note, holding the digest of "old note"; moved is the same record
  // at the page's former name, Hello.
  const ItemRecord ours{"2026-09-01T00:00:00Z", 0, "Pages/Welcome.md", sha256_hex("old note"), {}};
  const ItemRecord moved{"2026-09-01T00:00:00Z", 0, "Pages/Hello.md", sha256_hex("old note"), {}};
  // The decisions the cases pin down. A file matching the record's digest was left untouched by
  // the student, so it is written over. A differing file gets write_beside and keeps its old
  // digest. An existing "(Canvas)" copy that already holds the rendered bytes is kept. A file
  // already equal to the rendered note is kept, even with no record. A recorded file at another
  // path is moved from there and then written.
  const Case cases[] = {
      {"new, nothing there", {}, std::nullopt, ActionKind::write, ""},
      {"ours, unchanged by the student",
       {{"Pages/Welcome.md", file_with("old note")}},
       ours,
       ActionKind::write,
       ""},
      {"the student's edit",
       {{"Pages/Welcome.md", file_with("old note + mine")}},
       ours,
       ActionKind::write_beside,
       "",
       false},
      {"Canvas's copy already beside the edit",
       {{"Pages/Welcome.md", file_with("mine")},
        {"Pages/Welcome (Canvas).md", file_with(rendered)}},
       ours,
       ActionKind::keep,
       "",
       false},
      {"already what Canvas gives",
       {{"Pages/Welcome.md", file_with(rendered)}},
       ours,
       ActionKind::keep,
       ""},
      {"no record, same bytes: adopted",
       {{"Pages/Welcome.md", file_with(rendered)}},
       std::nullopt,
       ActionKind::keep,
       ""},
      {"renamed on Canvas: moved, then written",
       {{"Pages/Hello.md", file_with("old note")}},
       moved,
       ActionKind::write,
       "Pages/Hello.md"},
      // Stopped after the move, before the records were saved: the note at
      // the new name is the one the sync wrote, not the student's.
      {"a move the last run didn't record",
       {{"Pages/Welcome.md", file_with("old note")}},
       moved,
       ActionKind::write,
       ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    CourseListing listing = bio();
    listing.pages.items = {changed};
    CourseRecord previous;
    // Without a record, previous holds no item, as on the first sight of the page.
    if (test.record) previous.items["page:1"] = *test.record;
    CourseDisk disk;
    disk.entries = test.disk;
    // Every case plans with the same listing and changes only the disk and the record.
    const CoursePlan plan = plan_course(listing, disk, context_for(&previous));
    const Action* action = find(plan, "page:1");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->kind, test.expected);
    // The path always comes from the current title, Welcome, whatever was recorded.
    EXPECT_EQ(action->path, "Pages/Welcome.md");
    EXPECT_EQ(action->move_from, test.move_from);
    ASSERT_TRUE(action->record.has_value());
    // Recorded as ours only what the sync writes; beside an edit, the old digest stays.
    if (!test.ours_after) {
      // Only cases with a record set ours_after to false, so test.record is present here.
      EXPECT_EQ(action->record->sha256, test.record->sha256);
    } else {
      EXPECT_EQ(action->record->sha256, sha256_hex(rendered));
    }
  }
}

// The page has no body and the same updated_at as its record, so the plan keeps the note and
// carries over the record's digest and linked files, even though the disk holds other bytes.
TEST(SyncPlan, AnUnchangedPageKeepsItsNoteAndItsLinks) {
  CourseListing listing = bio();
  listing.pages.items = {page(1, "Welcome", std::nullopt)};
  CourseRecord previous;
  // The digest "abc" doesn't match the file on disk, yet the expected action is still keep.
  previous.items["page:1"] = {"2026-10-01T00:00:00Z", 0, "Pages/Welcome.md", "abc", {7, 8}};
  CourseDisk disk;
  disk.entries["Pages/Welcome.md"] = file_with("whatever");
  const CoursePlan plan = plan_course(listing, disk, context_for(&previous));
  const Action* action = find(plan, "page:1");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->kind, ActionKind::keep);
  EXPECT_EQ(action->record->linked_files, (std::vector<long long>{7, 8}));
  EXPECT_EQ(action->record->sha256, "abc");
}

// records are the last run's items by key; expected maps only the keys checked to the path each
// must get.
struct NameCase {
  const char* name;
  std::vector<ListedPage> pages;
  std::map<std::string, DiskEntry> disk;
  std::map<std::string, ItemRecord> records;
  std::map<std::string, std::string> expected;  // key to path
};

// Paths are compared ignoring case and Unicode normalisation. A clash gives the later item " (id)"
// before the extension, a recorded path stays put, and a page renamed on Canvas gets a new path.
TEST(SyncPlan, NamesStayPutAndNeverTakeWhatIsOnDisk) {
  const std::string e_acute = "\xC3\xA9";       // é as one code point
  const std::string e_combining = "e\xCC\x81";  // e and U+0301
  // Worked cases: Notes and NOTES clash by case, so page 2, listed second, becomes "NOTES (2)".
  // Plan meets the student's unrecorded PLAN.md and becomes "Plan (3)". Page 7 gets Quiz.md even
  // though that file is on disk, because page:6 recorded it and is no longer listed. In the
  // composed-and-decomposed pair, page 9's path keeps its decomposed bytes. A course_note record
  // is included where needed so that the course has records from a last run.
  const NameCase cases[] = {
      {"case twins: the later by its id",
       {page(1, "Notes", "<p>a</p>"), page(2, "NOTES", "<p>b</p>")},
       {},
       {},
       {{"page:1", "Pages/Notes.md"}, {"page:2", "Pages/NOTES (2).md"}}},
      {"a twin gone: the other keeps its suffixed name",
       {page(2, "NOTES", "<p>b</p>")},
       {{"Pages/NOTES (2).md", file_with("x")}},
       {{"page:2", {"t", 0, "Pages/NOTES (2).md", sha256_hex("x"), {}}}},
       {{"page:2", "Pages/NOTES (2).md"}}},
      {"the student's own note of that name, any case",
       {page(3, "Plan", "<p>c</p>")},
       {{"Pages/PLAN.md", file_with("mine")}},
       {{item_key(ItemKind::course_note), {"t", 0, "Bio.md", "x", {}}}},
       {{"page:3", "Pages/Plan (3).md"}}},
      {"the same name in another Unicode form",
       {page(4, "Caf" + e_acute, "<p>d</p>")},
       {{"Pages/CAF" + std::string("E\xCC\x81") + ".md", file_with("mine")}},
       {{item_key(ItemKind::course_note), {"t", 0, "Bio.md", "x", {}}}},
       {{"page:4", "Pages/Caf" + e_acute + " (4).md"}}},
      {"renamed on Canvas: a new name",
       {page(5, "Cells, basically", "<p>e</p>")},
       {{"Pages/Cells.md", file_with("x")}},
       {{"page:5", {"t", 0, "Pages/Cells.md", sha256_hex("x"), {}}}},
       {{"page:5", "Pages/Cells, basically.md"}}},
      {"an archived item's name is free again",
       {page(7, "Quiz", "<p>g</p>")},
       {{"Pages/Quiz.md", file_with("x")}},
       {{"page:6", {"t", 0, "Pages/Quiz.md", sha256_hex("x"), {}}}},
       {{"page:7", "Pages/Quiz.md"}}},
      {"decomposed twins meet",
       {page(8, "Caf" + e_acute, "<p>h</p>"), page(9, "caf" + e_combining, "<p>i</p>")},
       {},
       {},
       {{"page:8", "Pages/Caf" + e_acute + ".md"},
        {"page:9", "Pages/caf" + e_combining + " (9).md"}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    CourseListing listing = bio();
    listing.pages.items = test.pages;
    CourseRecord previous;
    previous.items = test.records;
    CourseDisk disk;
    disk.entries = test.disk;
    const CoursePlan plan = plan_course(listing, disk, context_for(&previous));
    // Only the keys listed in expected are checked; any other actions in the plan are ignored.
    for (const auto& [key, path] : test.expected) {
      const Action* action = find(plan, key);
      ASSERT_NE(action, nullptr) << key;
      EXPECT_EQ(action->path, path) << key;
    }
  }
}

// Folder 50, whose parent is 0, maps to Files itself, and its subfolder Lab maps to Files/Lab;
// file "lab" differs from that folder only by case, so it takes its id.
TEST(SyncPlan, AFileMeetingAFolderOfItsNameTakesTheSuffix) {
  CourseListing listing = bio();
  listing.folders.items = {{50, 0, "course files"}, {51, 50, "Lab"}};
  ListedFile file;
  file.id = 60;
  file.folder_id = 50;
  file.display_name = "lab";
  file.size = 3;
  file.url = "https://school.test/files/60/download";
  listing.files.items = {file};
  const CoursePlan plan = plan_course(listing, {}, context_for(nullptr));
  const Action* action = find(plan, "file:60");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->path, "Files/lab (60)");
  EXPECT_EQ(action->kind, ActionKind::download);
  // The folder gets no action of its own, but its record is carried into the plan under folder:51.
  EXPECT_EQ(plan.carried.at("folder:51").path, "Files/Lab");
}

// A matching updated_at with the file present is kept, and with the file missing it is downloaded.
// A newer version downloads over a file matching the record's digest and beside one that doesn't.
// A locked file is kept.
TEST(SyncPlan, AFilesVersionDecidesWhetherItIsDownloaded) {
  ListedFile file;
  file.id = 60;
  file.display_name = "guide.pdf";
  file.size = 10;
  file.updated_at = "2026-10-01T00:00:00Z";
  file.url = "https://school.test/files/60/download";
  // same matches the listed file's updated_at and older is an earlier version; both record the
  // digest of "v1".
  const ItemRecord same{"2026-10-01T00:00:00Z", 10, "Files/guide.pdf", sha256_hex("v1"), {}};
  const ItemRecord older{"2026-09-01T00:00:00Z", 10, "Files/guide.pdf", sha256_hex("v1"), {}};
  struct Case {
    const char* name;
    ItemRecord record;
    std::optional<DiskEntry> there;
    bool locked;
    ActionKind expected;
  };
  const Case cases[] = {
      {"same version, on disk", same, file_with("anything"), false, ActionKind::keep},
      {"same version, gone from disk", same, std::nullopt, false, ActionKind::download},
      {"newer on Canvas, ours on disk", older, file_with("v1"), false, ActionKind::download},
      {"newer on Canvas, the student's on disk", older, file_with("mine"), false,
       ActionKind::download_beside},
      {"locked on Canvas", older, file_with("v1"), true, ActionKind::keep},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    CourseListing listing = bio();
    ListedFile listed = file;
    listed.locked = test.locked;
    listing.files.items = {listed};
    CourseRecord previous;
    previous.items["file:60"] = test.record;
    CourseDisk disk;
    // With no entry, nothing sits at the recorded path.
    if (test.there) disk.entries["Files/guide.pdf"] = *test.there;
    const CoursePlan plan = plan_course(listing, disk, context_for(&previous));
    const Action* action = find(plan, "file:60");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->kind, test.expected);
    if (test.locked) {
      // A locked file is kept with a log line and keeps the record's older updated_at.
      EXPECT_NE(action->log.find("locked on Canvas"), std::string::npos);
      EXPECT_EQ(action->record->updated_at, test.record.updated_at);
    }
    if (test.expected == ActionKind::download) {
      ASSERT_TRUE(action->download.has_value());
      // The listed size, 10, goes to the download marked as known.
      EXPECT_EQ(action->download->size, 10u);
      EXPECT_TRUE(action->download->size_known);
    }
  }
}

// page:9 is recorded and on disk but not listed: a whole pages list archives it, while a partial
// list passes its record on in carried.
TEST(SyncPlan, WhatCanvasNoLongerListsIsArchivedOnlyFromAWholeList) {
  CourseRecord previous;
  previous.items["page:9"] = {"t", 0, "Pages/Old.md", "x", {}};
  CourseDisk disk;
  disk.entries["Pages/Old.md"] = file_with("x");
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    CourseListing listing = bio();
    listing.pages.whole = whole;
    const CoursePlan plan = plan_course(listing, disk, context_for(&previous));
    bool archived = false;
    for (const auto& action : plan.actions) {
      archived = archived || (action.kind == ActionKind::archive && action.path == "Pages/Old.md");
    }
    EXPECT_EQ(archived, whole);
    EXPECT_EQ(plan.carried.contains("page:9"), !whole);
  }
}

// The due dates note, and the course note's link to it, exist only when the assignments list is
// whole; bio() lists no assignments, so an empty whole list is enough.
TEST(SyncPlan, TheCourseNoteLinksOnlyNotesThatExist) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed);
    CourseListing listing = bio();
    listing.assignments.whole = listed;
    const CoursePlan plan = plan_course(listing, {}, context_for(nullptr));
    const Action* note = find(plan, item_key(ItemKind::course_note));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->path, "Bio.md");
    // Links use the path inside the vault, School/Bio/..., with the shown name after the bar.
    EXPECT_EQ(note->content.find("[[School/Bio/Due dates|Due dates]]") != std::string::npos,
              listed);
    EXPECT_EQ(find(plan, item_key(ItemKind::due_dates)) != nullptr, listed);
  }
}

// The course name, page title, module names and URLs and the assignment name all come from Canvas;
// none of them may turn into a link, tag, heading or terminal escape in the notes.
TEST(SyncPlan, TextFromCanvasNeverBecomesALinkOrMarkup) {
  CourseListing listing = bio();
  listing.name = "Bio <b>bold</b>";
  const std::string hostile = "[x](javascript:alert(1)) [[Injected]] <img src=x onerror=alert(1)>";
  listing.pages.items = {page(1, hostile, std::string("<p>ok</p>"))};
  listing.modules.whole = true;
  // The module's name holds a heading mark and a newline. Its items are a javascript: target, a
  // target containing a space, ">" and parentheses, and a SubHeader with bold marks and a line
  // separator.
  listing.modules.items = {{1,
                            "# Week\n1",
                            {{"ExternalUrl", "Run me", "", 0, "javascript:alert(1)", ""},
                             {"ExternalUrl", "Atlas", "", 0, "https://example.org/a b>(c)", ""},
                             {"SubHeader", "**loud** \xE2\x80\xA8 line", "", 0, "", ""}}}};
  ListedAssignment assignment;
  assignment.id = 3;
  assignment.name = "<img src=x onerror=alert(1)>\x1b[31m";
  listing.assignments.items = {assignment};
  const CoursePlan plan = plan_course(listing, {}, context_for(nullptr));
  const std::string course = find(plan, item_key(ItemKind::course_note))->content;
  // The javascript: item must not become a link; it appears as the plain list item "- Run me".
  EXPECT_EQ(course.find("](javascript"), std::string::npos) << course;
  EXPECT_NE(course.find("- Run me\n"), std::string::npos) << course;
  // The space, ">" and parentheses are percent-encoded, so the URL can't end the Markdown link
  // early.
  EXPECT_NE(course.find("[Atlas](https://example.org/a%20b%3E%28c%29)"), std::string::npos)
      << course;
  EXPECT_FALSE(has_raw_tag(course)) << course;
  EXPECT_EQ(course.find("\xE2\x80\xA8"), std::string::npos) << course;
  // "# Week\n1" becomes a level-3 heading with its leading "#" escaped and its newline turned into
  // a space.
  EXPECT_NE(course.find("### \\# Week 1\n"), std::string::npos) << course;
  const std::string page_note = find(plan, "page:1")->content;
  // The title becomes the note's heading, with "[", "]" and "<" escaped by backslashes.
  EXPECT_NE(page_note.find("# \\[x\\](javascript:alert(1)) \\[\\[Injected\\]\\] \\<img"),
            std::string::npos)
      << page_note;
  const std::string due = find(plan, item_key(ItemKind::due_dates))->content;
  EXPECT_FALSE(has_raw_tag(due)) << due;
  // The escape byte in the assignment name is removed from the due dates note.
  EXPECT_EQ(due.find('\x1b'), std::string::npos) << due;
}

// An assignment worth 20 points, graded by points; Debate below passes an empty due_at.
ListedAssignment work(long long id, std::string name, std::string due_at) {
  ListedAssignment assignment;
  assignment.id = id;
  assignment.name = std::move(name);
  assignment.due_at = std::move(due_at);
  assignment.updated_at = "2026-10-01T00:00:00Z";
  assignment.grade.points_possible = 20;
  assignment.grade.grading_type = "points";
  return assignment;
}

// A classic quiz or graded discussion is written once, as itself; when its
// own list wasn't given it is still written, as an assignment.
TEST(SyncPlan, EachPieceOfWorkHasOneNote) {
  CourseListing listing = bio();
  ListedAssignment quiz_work = work(11, "Midterm", "2026-10-15T16:00:00Z");
  // Assignment 11 belongs to quiz 70 and assignment 12 to discussion 80, and each side names the
  // other.
  quiz_work.quiz_id = 70;
  ListedAssignment talk_work = work(12, "Debate", "");
  talk_work.discussion_id = 80;
  listing.assignments.items = {work(10, "Lab", "2026-12-07T22:00:00Z"), quiz_work, talk_work};
  ListedQuiz quiz;
  quiz.id = 70;
  quiz.title = "Midterm";
  quiz.assignment_id = 11;
  ListedDiscussion talk;
  talk.id = 80;
  talk.title = "Debate";
  talk.assignment_id = 12;
  // The braces set both items and whole, so both lists count as whole.
  listing.quizzes = {{quiz}, true};
  listing.discussions = {{talk}, true};

  const CoursePlan plan = plan_course(listing, {}, context_for(nullptr));
  ASSERT_NE(find(plan, "assignment:10"), nullptr);
  EXPECT_EQ(find(plan, "assignment:10")->path, "Assignments/Lab.md");
  // Assignments backed by a listed quiz or discussion get no note of their own.
  EXPECT_EQ(find(plan, "assignment:11"), nullptr);
  EXPECT_EQ(find(plan, "assignment:12"), nullptr);
  ASSERT_NE(find(plan, "quiz:70"), nullptr);
  EXPECT_EQ(find(plan, "quiz:70")->path, "Quizzes/Midterm.md");
  EXPECT_EQ(find(plan, "discussion:80")->path, "Discussions/Debate.md");
  // The due dates note links the quiz and discussion notes in their place.
  const std::string due = find(plan, item_key(ItemKind::due_dates))->content;
  EXPECT_NE(due.find("[[School/Bio/Quizzes/Midterm|Midterm]]"), std::string::npos) << due;
  EXPECT_NE(due.find("[[School/Bio/Discussions/Debate|Debate]]"), std::string::npos) << due;
  const std::string course = find(plan, item_key(ItemKind::course_note))->content;
  // The course note links a Grades note and has a Quizzes section.
  EXPECT_NE(course.find("- [[School/Bio/Grades|Grades]]\n"), std::string::npos) << course;
  EXPECT_NE(course.find("\n## Quizzes\n"), std::string::npos) << course;

  // Quizzes refused: the quiz's assignment gets a note of its own.
  listing.quizzes = {};
  // With the quizzes list reset, quiz 70 is not listed, so its assignment comes back; only
  // assignment 11 is checked.
  const CoursePlan refused = plan_course(listing, {}, context_for(nullptr));
  ASSERT_NE(find(refused, "assignment:11"), nullptr);
  EXPECT_EQ(find(refused, "assignment:11")->path, "Assignments/Midterm.md");
  EXPECT_EQ(find(refused, item_key(ItemKind::course_note))->content.find("## Quizzes"),
            std::string::npos);
}

// What's new of a piece of work, from the last run's record of it.
TEST(SyncPlan, WhatsNewOfWorkComesFromItsRecord) {
  // The lab scores 18 of 20. written is its rendered note, placed on disk unchanged in every case,
  // so each case keeps the note and differs only in the changes it reports.
  CourseListing listing = bio();
  ListedAssignment lab = work(10, "Lab", "2026-12-09T12:00:00Z");
  lab.grade.score = 18;
  listing.assignments.items = {lab};
  const std::string written =
      find(plan_course(listing, {}, context_for(nullptr)), "assignment:10")->content;
  struct Case {
    const char* name;
    std::string due_before;
    std::string score_before;
    std::vector<std::pair<Change::Kind, std::string>> told;  // kind, from → to
  };
  // Worked case: with an earlier due day and no score before, two changes come out in order,
  // due_moved from the old day to the new one and then graded from empty to "18 / 20", which is
  // why that expected text starts with a space.
  const Case cases[] = {
      {"unchanged", "2026-12-09", "18 / 20", {}},
      {"moved and graded",
       "2026-12-07",
       "",
       {{Change::Kind::due_moved, "2026-12-07 2026-12-09"}, {Change::Kind::graded, " 18 / 20"}}},
      {"dated for the first time", "", "18 / 20", {{Change::Kind::due_added, " 2026-12-09"}}},
      {"regraded", "2026-12-09", "15 / 20", {{Change::Kind::graded, " 18 / 20"}}},
  };
  for (const auto& [name, due_before, score_before, told] : cases) {
    CourseRecord previous;
    ItemRecord record;
    record.path = "Assignments/Lab.md";
    record.updated_at = lab.updated_at;
    // The digest and updated_at match what would be written, so the action is keep and any changes
    // come only from due and score.
    record.sha256 = sha256_hex(written);
    record.due = due_before;
    record.score = score_before;
    previous.items["assignment:10"] = record;
    CourseDisk disk;
    disk.entries["Assignments/Lab.md"] = file_with(written);
    const CoursePlan plan = plan_course(listing, disk, context_for(&previous));
    const Action* action = find(plan, "assignment:10");
    ASSERT_NE(action, nullptr) << name;
    EXPECT_EQ(action->kind, ActionKind::keep) << name;
    ASSERT_EQ(action->changes.size(), told.size()) << name;
    for (std::size_t at = 0; at < told.size(); ++at) {
      const Change& change = action->changes[at];
      EXPECT_EQ(change.kind, told[at].first) << name;
      EXPECT_EQ(change.from + " " + change.to, told[at].second) << name;
      // Change paths are inside the vault, under School/Bio, and course is the listing's name.
      EXPECT_EQ(change.path, "School/Bio/Assignments/Lab.md") << name;
      EXPECT_EQ(change.course, "Bio") << name;
    }
    // The record takes the current due and score whatever was reported.
    EXPECT_EQ(action->record->due, "2026-12-09") << name;
    EXPECT_EQ(action->record->score, "18 / 20") << name;
  }
}

// New and changed notes, new and replaced files and archived items are told;
// what is kept is not.
TEST(SyncPlan, WhatsNewOfNotesFilesAndTheArchive) {
  // The first plan has no records. The second has older records for the page and the file, so they
  // count as changed, and page:2 is unlisted with its note on disk, so it is archived.
  CourseListing listing = bio();
  listing.pages.items = {page(1, "Welcome", std::string("<p>new</p>"))};
  ListedFile file;
  file.id = 7;
  file.display_name = "notes.pdf";
  file.size = 10;
  file.updated_at = "2026-10-02T00:00:00Z";
  file.url = "https://school.test/files/7/download";
  listing.files.items = {file};
  const CoursePlan first = plan_course(listing, {}, context_for(nullptr));
  EXPECT_EQ(find(first, "page:1")->changes.at(0).kind, Change::Kind::new_note);
  EXPECT_EQ(find(first, "page:1")->changes.at(0).item, "page");
  EXPECT_EQ(find(first, "file:7")->changes.at(0).kind, Change::Kind::new_file);
  EXPECT_EQ(find(first, "file:7")->changes.at(0).path, "School/Bio/Files/notes.pdf");

  CourseRecord previous;
  previous.items["page:1"] = {"2026-09-01T00:00:00Z", 0, "Pages/Welcome.md", sha256_hex("old"), {}};
  // The recorded size, 9, and the older updated_at both differ from the listed file.
  previous.items["file:7"] = {"2026-09-01T00:00:00Z", 9, "Files/notes.pdf", sha256_hex("v1"), {}};
  previous.items["page:2"] = {"2026-09-01T00:00:00Z", 0, "Pages/Gone.md", sha256_hex("gone"), {}};
  CourseDisk disk;
  disk.entries["Pages/Welcome.md"] = file_with("old");
  disk.entries["Files/notes.pdf"] = file_with("v1");
  disk.entries["Pages/Gone.md"] = file_with("gone");
  const CoursePlan next = plan_course(listing, disk, context_for(&previous));
  EXPECT_EQ(find(next, "page:1")->changes.at(0).kind, Change::Kind::changed_note);
  EXPECT_EQ(find(next, "file:7")->changes.at(0).kind, Change::Kind::replaced_file);
  bool archived = false;
  for (const auto& action : next.actions) {
    if (action.kind != ActionKind::archive) continue;
    ASSERT_EQ(action.changes.size(), 1u);
    EXPECT_EQ(action.changes[0].kind, Change::Kind::archived);
    // The archived change names the item by its file's stem, Gone.
    EXPECT_EQ(action.changes[0].name, "Gone");
    archived = true;
  }
  EXPECT_TRUE(archived);
  for (const auto& action : next.actions) {
    // Notes the sync builds from the whole listing, keyed note:, report no changes.
    if (action.key.starts_with("note:")) {
      EXPECT_TRUE(action.changes.empty()) << action.key;
    }
  }
}

}  // namespace
}  // namespace tessarine::sync
