/*
 * Checks the table of item kinds against one listing that holds an item of every kind. For each
 * kind the first test counts its rows, builds a key with item_key and reads it back with
 * parse_item_key. It then checks the kind's rules: a kind whose unlisted rule is by_rule has
 * neither a listed reader nor a proves_gone test, and every other kind must show up among
 * keys_on_canvas and be proved gone only when its lists are whole. The other tests check that
 * malformed keys are refused, that an assignment tied to a listed discussion is keyed as that
 * discussion, and that an announcement older than the listing's window is not proved gone.
 */
#include "sync/pipeline/item_kinds.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tessarine::sync {
namespace {

// One item of every kind Canvas lists, each list whole or not.
CourseListing one_of_each(bool whole) {
  // Each item carries just enough for its reader to give a key; the second page has a page-url key
  // and id 0, so keys by URL are covered as well as keys by number.
  CourseListing listing;
  listing.id = 7;
  listing.pages.items = {{"page:1", 1, "one", "One", "", "", false, std::nullopt},
                         {"page-url:two", 0, "two", "Two", "", "", false, std::nullopt}};
  listing.folders.items = {{5, 1, "Week 1"}};
  listing.files.items = {{6, 5, "a.pdf", 1, "", "", "https://school.test/6", false}};
  listing.announcements.items = {{8, "News", "", "2026-09-01T00:00:00Z", ""}};
  ListedAssignment assignment;
  assignment.id = 9;
  listing.assignments.items = {assignment};
  ListedDiscussion topic;
  topic.id = 10;
  listing.discussions.items = {topic};
  ListedQuiz quiz;
  quiz.id = 11;
  listing.quizzes.items = {quiz};
  Feedback feedback;
  // The feedback points at assignment 9, the assignment listed above.
  feedback.assignment_id = 9;
  feedback.comments = {{"Ms. Reyes", "2026-09-02T00:00:00Z", "See the notes", {{12, "notes.pdf"}}}};
  listing.feedback.items = {feedback};
  // Pointers to every list's whole flag, so one loop sets them all to the same value; the tests
  // compare a fully whole listing with one where no list is whole.
  for (bool* flag : {&listing.pages.whole, &listing.folders.whole, &listing.files.whole,
                     &listing.announcements.whole, &listing.assignments.whole,
                     &listing.discussions.whole, &listing.quizzes.whole, &listing.feedback.whole}) {
    *flag = whole;
  }
  return listing;
}

TEST(ItemKinds, EveryKindHasOneRowAKeyThatReadsBackAndItsRules) {
  const CourseListing listing = one_of_each(true);
  const std::set<std::string> on_canvas = keys_on_canvas(listing);
  // Walks every value from 0 to kItemKindCount - 1, which relies on ItemKind's values being
  // contiguous from zero.
  for (int at = 0; at < kItemKindCount; ++at) {
    const auto kind = static_cast<ItemKind>(at);
    SCOPED_TRACE(at);
    int rows = 0;
    // Each kind must have exactly one row in item_kinds(), so kind_row has a single answer.
    for (const auto& row : item_kinds()) rows += row.kind == kind ? 1 : 0;
    EXPECT_EQ(rows, 1);
    const KindRow& row = kind_row(kind);
    EXPECT_EQ(row.kind, kind);
    EXPECT_FALSE(row.item.empty());
    const bool own_note = row.unlisted == WhenUnlisted::by_rule;
    // page_by_url keys take a string, by_rule kinds take no id, and every other kind takes a
    // number; 3 is an arbitrary id.
    const std::string key = kind == ItemKind::page_by_url ? item_key(kind, std::string_view("two"))
                            : own_note                    ? item_key(kind)
                                                          : item_key(kind, 3);
    const auto read = parse_item_key(key);
    ASSERT_TRUE(read.has_value()) << key;
    EXPECT_EQ(read->kind, kind);
    if (own_note) {
      // Made from the whole listing: nothing of Canvas's lists it or proves it gone.
      EXPECT_EQ(row.listed, nullptr);
      EXPECT_EQ(row.proves_gone, nullptr);
      continue;
    }
    // Canvas's kinds: a reader that finds the item in the listing, a folder
    // of its own, and a whole list (only) proving a recorded one gone.
    ASSERT_NE(row.listed, nullptr);
    ASSERT_NE(row.proves_gone, nullptr);
    EXPECT_FALSE(row.folder.empty());
    bool found = false;
    for (const auto& listed : on_canvas) {
      const auto parsed = parse_item_key(listed);
      found = found || (parsed && parsed->kind == kind);
    }
    EXPECT_TRUE(found) << "no reader gives a key of this kind";
    ItemRecord record;
    record.updated_at = "2026-09-01T00:00:00Z";
    // The same record is proved gone against the whole listing but not when every list is partial,
    // because a partial list can't show that an item is missing.
    EXPECT_TRUE(row.proves_gone(listing, record));
    EXPECT_FALSE(row.proves_gone(one_of_each(false), record));
  }
}

TEST(ItemKinds, KeysThisEngineNeverWritesAreNotRead) {
  // Empty ids, trailing junk, a minus sign, an unknown note name, a missing colon, an empty URL, a
  // capitalised kind and an id too large for long long must all be refused.
  for (const char* key : {"", "page:", "page:12x", "file:-", "note:other", "quiz",
                          "page-url:", "Page:1", "file:99999999999999999999"}) {
    EXPECT_FALSE(parse_item_key(key).has_value()) << key;
  }
}

TEST(ItemKinds, AGradedDiscussionsAssignmentIsOnCanvasAsTheDiscussion) {
  CourseListing listing = one_of_each(true);
  listing.assignments.items[0].discussion_id = 10;
  const auto keys = keys_on_canvas(listing);
  // Assignment 9 now belongs to discussion 10, so it is keyed as the discussion and the assignment
  // key is not listed.
  EXPECT_FALSE(keys.contains("assignment:9"));
  EXPECT_TRUE(keys.contains("discussion:10"));
  // Without its discussion in the list, it is written as an assignment.
  listing.discussions.items.clear();
  EXPECT_TRUE(keys_on_canvas(listing).contains("assignment:9"));
}

TEST(ItemKinds, AnAnnouncementOlderThanTheWindowIsNotProvedGone) {
  CourseListing listing = one_of_each(true);
  listing.announcements_from = 1'800'000'000;  // after the record's day
  ItemRecord record;
  record.updated_at = "2026-09-01T00:00:00Z";
  // The record's updated_at falls before announcements_from, so even a whole announcements list
  // doesn't cover it.
  EXPECT_FALSE(kind_row(ItemKind::announcement).proves_gone(listing, record));
}

}  // namespace
}  // namespace tessarine::sync
