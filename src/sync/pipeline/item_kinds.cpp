/*
 * Holds one row per item kind, each giving the kind's folder, its What's new word, its maker, what
 * an unlisted record means, and two function pointers. keys_on_canvas runs every row's listing
 * reader into one shared set, skipping the notes made by rule, whose pointers are null; kind_row
 * and item_kinds read the same static array. For most kinds, a listing proves a record gone when
 * that kind's list is whole; announcements add a time test.
 */
#include "sync/pipeline/item_kinds.hpp"

#include <array>

#include "sync/notes/note_text.hpp"
#include "sync/pipeline/vault_names.hpp"

namespace tessarine::sync {
namespace {

// The pointer to member picks which list of the listing to test, so each row gets its own
// instantiation; the record is not looked at.
template <auto member>
bool whole_list(const CourseListing& listing, const ItemRecord&) {
  return (listing.*member).whole;
}

// One that fell out of the window asked for is not gone from Canvas.
bool announcement_gone(const CourseListing& listing, const ItemRecord& record) {
  // An updated_at that doesn't parse gives no time, so such a record is never proven gone. A whole
  // list proves an announcement gone only when it was posted at or after announcements_from, the
  // start of the window the listing asked for.
  const auto posted = parse_iso_time(record.updated_at);
  return listing.announcements.whole && posted && *posted >= listing.announcements_from;
}

void listed_pages(const CourseListing& listing, std::set<std::string>& keys) {
  // Pages use the key the listing already carries rather than item_key; the page and page_by_url
  // rows both use this reader, and the set keeps each key once.
  for (const auto& page : listing.pages.items) keys.insert(page.key);
}

void listed_files(const CourseListing& listing, std::set<std::string>& keys) {
  for (const auto& file : listing.files.items) keys.insert(item_key(ItemKind::file, file.id));
}

void listed_folders(const CourseListing& listing, std::set<std::string>& keys) {
  for (const auto& folder : listing.folders.items) {
    keys.insert(item_key(ItemKind::folder, folder.id));
  }
}

void listed_announcements(const CourseListing& listing, std::set<std::string>& keys) {
  for (const auto& announcement : listing.announcements.items) {
    keys.insert(item_key(ItemKind::announcement, announcement.id));
  }
}

void listed_assignments(const CourseListing& listing, std::set<std::string>& keys) {
  // Only the assignments that assignments_with_own_notes returns are keyed, not every listed
  // assignment.
  for (long long id : assignments_with_own_notes(listing)) {
    keys.insert(item_key(ItemKind::assignment, id));
  }
}

void listed_discussions(const CourseListing& listing, std::set<std::string>& keys) {
  for (const auto& topic : listing.discussions.items) {
    keys.insert(item_key(ItemKind::discussion, topic.id));
  }
}

void listed_quizzes(const CourseListing& listing, std::set<std::string>& keys) {
  for (const auto& quiz : listing.quizzes.items) keys.insert(item_key(ItemKind::quiz, quiz.id));
}

void listed_feedback_files(const CourseListing& listing, std::set<std::string>& keys) {
  for (const auto& feedback : listing.feedback.items) {
    for (const auto& comment : feedback.comments) {
      // Every file of every comment of every feedback entry is keyed; a file id met twice gives
      // one key.
      for (const auto& file : comment.files)
        keys.insert(item_key(ItemKind::feedback_file, file.id));
    }
  }
}

// The two page rows share a folder and reader; feedback files are downloads like course files but
// in their own folder; folders are forgotten rather than archived; the four notes made by rule sit
// at the top of the class's folder with null readers.
const std::array<KindRow, kItemKindCount> kKinds = {{
    {ItemKind::page, kPagesFolder, "page", Maker::item_note, WhenUnlisted::archive, listed_pages,
     whole_list<&CourseListing::pages>},
    {ItemKind::page_by_url, kPagesFolder, "page", Maker::item_note, WhenUnlisted::archive,
     listed_pages, whole_list<&CourseListing::pages>},
    {ItemKind::file, kFilesFolder, "file", Maker::download, WhenUnlisted::archive, listed_files,
     whole_list<&CourseListing::files>},
    {ItemKind::folder, kFilesFolder, "folder", Maker::folder, WhenUnlisted::forget, listed_folders,
     whole_list<&CourseListing::folders>},
    {ItemKind::announcement, kAnnouncementsFolder, "announcement", Maker::item_note,
     WhenUnlisted::archive, listed_announcements, announcement_gone},
    {ItemKind::assignment, kAssignmentsFolder, "assignment", Maker::assignment_note,
     WhenUnlisted::archive, listed_assignments, whole_list<&CourseListing::assignments>},
    {ItemKind::discussion, kDiscussionsFolder, "discussion", Maker::discussion_note,
     WhenUnlisted::archive, listed_discussions, whole_list<&CourseListing::discussions>},
    {ItemKind::quiz, kQuizzesFolder, "quiz", Maker::quiz_note, WhenUnlisted::archive,
     listed_quizzes, whole_list<&CourseListing::quizzes>},
    {ItemKind::course_note, "", "course", Maker::course_note, WhenUnlisted::by_rule, nullptr,
     nullptr},
    {ItemKind::grades, "", "grades", Maker::grades_note, WhenUnlisted::by_rule, nullptr, nullptr},
    {ItemKind::due_dates, "", "due dates", Maker::due_dates_note, WhenUnlisted::by_rule, nullptr,
     nullptr},
    {ItemKind::calendar, "", "calendar", Maker::calendar_note, WhenUnlisted::by_rule, nullptr,
     nullptr},
    {ItemKind::feedback_file, kFeedbackFolder, "file", Maker::download, WhenUnlisted::archive,
     listed_feedback_files, whole_list<&CourseListing::feedback>},
}};

}  // namespace

std::span<const KindRow> item_kinds() {
  return kKinds;
}

const KindRow& kind_row(ItemKind kind) {
  // A linear scan of the rows; an unmatched kind falls back to the first row, the page row.
  for (const auto& row : kKinds) {
    if (row.kind == kind) return row;
  }
  // Every kind has its row (a test walks them); a missing one is a build fault.
  return kKinds.front();
}

std::set<std::string> keys_on_canvas(const CourseListing& listing) {
  std::set<std::string> keys;
  for (const auto& row : kKinds) {
    if (row.listed != nullptr) row.listed(listing, keys);
  }
  return keys;
}

}  // namespace tessarine::sync
