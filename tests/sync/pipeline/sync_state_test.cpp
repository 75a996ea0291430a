/*
 * Checks that serialize_sync_state and parse_sync_state round-trip a SyncState, and that
 * parse_sync_state returns an empty optional for damaged text instead of a partial state. sample()
 * builds three courses: one with a page, a file above the 32-bit size range and an assignment with
 * grading facts; one with no items; and one caught mid-rename. expect_same compares two states
 * field by field and names the item key in each failure, so the test that broke points at the
 * record.
 */
#include "sync/pipeline/sync_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessarine::sync {
namespace {

SyncState sample() {
  SyncState state;
  state.canvas_url = "https://school.example";
  state.classes_folder = "/home/sam/Vault/School";
  CourseRecord course;
  course.folder = "Biology 101";
  course.name = "Biology 101";
  course.items["page:1"] = {
      "2026-09-01T10:00:00Z", 0, "Pages/Welcome.md", std::string(64, 'a'), {11, 12}};
  // 5,000,000,000 is above 4,294,967,295, the largest 32-bit unsigned value, so a round trip that
  // keeps it shows the size is not narrowed on the way through text.
  course.items["file:11"] = {"2026-09-01T10:00:00Z",
                             5'000'000'000ULL,
                             "Files/Week 1/Big \xC3\xA9.mp4",
                             std::string(64, 'b'),
                             {}};
  ItemRecord lab;
  lab.path = "Assignments/Lab report.md";
  lab.sha256 = std::string(64, 'c');
  lab.due = "2026-12-07";
  lab.score = "18 / 20 (late)";
  lab.comments = 3;
  course.items["assignment:4001"] = lab;
  state.courses[101] = course;
  // A course with an empty item map checks that empty maps survive the round trip as well.
  state.courses[202] = CourseRecord{"History", "History: Rome", {}, {}, {}, {}};
  // A rename begun and not yet finished.
  state.courses[303] = CourseRecord{"Chemistry II", "Chemistry II", {}, "Chemistry", {}, {}};
  return state;
}

void expect_same(const SyncState& a, const SyncState& b) {
  EXPECT_EQ(a.canvas_url, b.canvas_url);
  EXPECT_EQ(a.classes_folder, b.classes_folder);
  // The size is asserted first, so the at() lookups below only run on maps of equal count; a key
  // present in a but missing in b still makes at() throw, which fails the test.
  ASSERT_EQ(a.courses.size(), b.courses.size());
  for (const auto& [id, course] : a.courses) {
    const auto& other = b.courses.at(id);
    EXPECT_EQ(course.folder, other.folder);
    EXPECT_EQ(course.name, other.name);
    EXPECT_EQ(course.moved_from, other.moved_from);
    ASSERT_EQ(course.items.size(), other.items.size());
    for (const auto& [key, item] : course.items) {
      const auto& twin = other.items.at(key);
      EXPECT_EQ(item.updated_at, twin.updated_at) << key;
      EXPECT_EQ(item.size, twin.size) << key;
      EXPECT_EQ(item.path, twin.path) << key;
      EXPECT_EQ(item.sha256, twin.sha256) << key;
      EXPECT_EQ(item.linked_files, twin.linked_files) << key;
      EXPECT_EQ(item.due, twin.due) << key;
      EXPECT_EQ(item.score, twin.score) << key;
      EXPECT_EQ(item.comments, twin.comments) << key;
    }
  }
}

// A moved_from that climbs out with .. is refused the same way a folder that does so is refused,
// and the whole text is rejected rather than just that course.
TEST(SyncState, AnUnfinishedMoveFromOutsideTheClassesFolderIsDamage) {
  SyncState state = sample();
  state.courses[303].moved_from = "../Elsewhere";
  EXPECT_FALSE(parse_sync_state(serialize_sync_state(state)).has_value());
}

TEST(SyncState, RoundTrips) {
  const SyncState state = sample();
  // The test compares the parsed state with the original field by field, not with a second
  // serialization, so any field dropped on either side shows up.
  const auto back = parse_sync_state(serialize_sync_state(state));
  ASSERT_TRUE(back.has_value());
  expect_same(state, *back);
}

// A discussion's reply facts come back as written; a record from a run that
// kept none (or an older engine) reads as "never read", and members this
// engine doesn't know are passed over.
TEST(SyncState, ReplyFactsRoundTripAndDefaultWhenMissing) {
  SyncState state = sample();
  ItemRecord topic;
  topic.path = "Discussions/Introduce yourself.md";
  topic.sha256 = std::string(64, 'd');
  topic.reply_count = 12;
  topic.last_reply_at = "2026-09-05T09:00:00Z";
  topic.replies = std::string(64, 'e');
  state.courses[101].items["discussion:6002"] = topic;
  const auto back = parse_sync_state(serialize_sync_state(state));
  ASSERT_TRUE(back.has_value());
  // Whole-record equality, so every field of the new reply facts, along with path and sha256, must
  // come back unchanged.
  EXPECT_EQ(back->courses.at(101).items.at("discussion:6002"), topic);
  EXPECT_EQ(back->courses.at(101).items.at("assignment:4001"),
            state.courses[101].items["assignment:4001"]);

  // Hand-written text with only path and sha256, plus a member no field knows whose value holds
  // both an array and an object, so the parse must both fill defaults and step over nested unknown
  // JSON.
  const auto older = parse_sync_state(
      R"({"version": 1, "courses": {"1": {"folder": "A", "items": {"discussion:5": )"
      R"({"path": "Discussions/T.md", "sha256": "x", "from_a_newer_engine": [1, {"a": 2}]}}}}})");
  ASSERT_TRUE(older.has_value());
  const ItemRecord& read = older->courses.at(1).items.at("discussion:5");
  EXPECT_EQ(read.reply_count, 0);
  EXPECT_EQ(read.last_reply_at, "");
  EXPECT_EQ(read.replies, "");
  EXPECT_EQ(read.path, "Discussions/T.md");
}

TEST(SyncState, DamageMeansStartingAfresh) {
  const std::string good = serialize_sync_state(sample());
  // Each case must fail: empty text, a top-level array, the good text cut in half, an unknown
  // version, no version, a non-numeric course key, a folder outside the classes folder, an
  // absolute item path, a path climbing out through .., and an item that is a number.
  const std::string cases[] = {
      "",
      "[]",
      good.substr(0, good.size() / 2),
      R"({"version": 2, "courses": {}})",
      R"({"courses": {}})",
      R"({"version": 1, "courses": {"x1": {"folder": "A", "items": {}}}})",
      R"({"version": 1, "courses": {"1": {"folder": "../outside", "items": {}}}})",
      R"({"version": 1, "courses": {"1": {"folder": "A", "items": {"page:1": {"path": "/etc/passwd"}}}}})",
      R"({"version": 1, "courses": {"1": {"folder": "A", "items": {"page:1": {"path": "Pages/../../x"}}}}})",
      R"({"version": 1, "courses": {"1": {"folder": "A", "items": {"page:1": 5}}}})",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_sync_state(text).has_value()) << text;
}

// A state file nested far too deep (a damaged disk, a hostile hand) is
// damage too, refused before anything is built from it.
TEST(SyncState, DeepNestingIsDamageNotACrash) {
  // The brackets balance, so nothing but the depth, or an array standing where the course map
  // belongs, makes this text bad.
  const std::string deep =
      R"({"version": 1, "courses": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_FALSE(parse_sync_state(deep).has_value());
}

TEST(SyncState, AThousandsOfItemsStateStaysQuick) {
  SyncState state = sample();
  auto& items = state.courses[101].items;
  // Keys file:100000 to file:119999 never collide with the sample's file:11, so 3 + 20,000 =
  // 20,003 items must come back.
  for (int at = 0; at < 20'000; ++at) {
    items["file:" + std::to_string(100'000 + at)] = {
        "t", 1, "Files/f" + std::to_string(at), "d", {}};
  }
  const auto back = parse_sync_state(serialize_sync_state(state));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->courses.at(101).items.size(), items.size());
}

}  // namespace
}  // namespace tessarine::sync
