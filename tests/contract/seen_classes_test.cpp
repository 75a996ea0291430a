// The list of classes the engine writes and the launcher shows.
#include "contract/seen_classes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessarine::contract {
namespace {

bool same(const SeenClass& a, const SeenClass& b) {
  return a.id == b.id && a.name == b.name && a.term == b.term && a.concluded == b.concluded;
}

TEST(SeenClasses, RoundTripWithTheirWordsAsCanvasGaveThem) {
  const std::vector<SeenClass> classes = {
      {"101", "Biology 101", "Fall 2026", false},
      {"10000000000012345", "History: \"Rome\" & Greece", "", false},
      {"7", "Ch\xC3\xA9mie \xE2\x80\x94 old", "Spring 2025", true},
  };
  const std::string text = seen_classes_text(classes);
  EXPECT_TRUE(text.starts_with("{\n  \"classes\": [\n    {\n      \"id\": \"101\",")) << text;
  const auto back = read_seen_classes(text);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) EXPECT_TRUE(same((*back)[i], classes[i])) << i;
  // A sync that saw no class says so: an empty list, not none.
  const auto none_seen = read_seen_classes(seen_classes_text({}));
  ASSERT_TRUE(none_seen.has_value());
  EXPECT_TRUE(none_seen->empty());
}

TEST(SeenClasses, WhatIsNoListReadsAsNone) {
  for (const std::string text :
       {"", "not json", "[]", "{}", R"({"classes": {}})", R"({"classes": null})",
        "{\"classes\": [\xff]}", R"({"classes": [] ,)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_seen_classes(text).has_value());
  }
}

TEST(SeenClasses, ABadEntryCostsThatEntryOnly) {
  const auto read = read_seen_classes(
      "\xEF\xBB\xBF"
      R"({"classes": [
        {"id": "1", "name": "One", "term": "T", "concluded": true},
        {"name": "no id"},
        {"id": "x", "name": "bad id"},
        {"id": 2, "name": 5, "term": null, "concluded": "yes"},
        "a string",
        {"id": "1", "name": "One again"},
        {"id": "003"}
      ]})");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 3u);
  EXPECT_TRUE(same((*read)[0], {"1", "One", "T", true}));
  EXPECT_TRUE(same((*read)[1], {"2", "", "", false}));
  EXPECT_TRUE(same((*read)[2], {"3", "", "", false}));
}

}  // namespace
}  // namespace tessarine::contract
