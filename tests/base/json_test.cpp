#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tessarine {
namespace {

struct ParseCase {
  std::string_view text;
  bool parses;
};

class ParseJson : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseJson, AcceptsExactlyOneValue) {
  EXPECT_EQ(parse_json(GetParam().text).has_value(), GetParam().parses) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJson,
    ::testing::Values(ParseCase{"{}", true}, ParseCase{" \n{\"a\": [1, 2]}\r\n\t ", true},
                      ParseCase{"null", true}, ParseCase{"", false}, ParseCase{"   ", false},
                      ParseCase{"{} x", false}, ParseCase{"{}{}", false},
                      ParseCase{"{\"a\": 1,}", false}, ParseCase{"// c\n{}", false},
                      // nlohmann would skip one mark by itself; this reader must not.
                      ParseCase{"\xEF\xBB\xBF{}", false},
                      // Invalid UTF-8 inside a string.
                      ParseCase{"\"\xC0\x80\"", false}));

TEST(ParseJson, KeepsMemberOrderAndLastValueOfARepeat) {
  const auto value = parse_json(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->dump(), R"({"b":3,"a":2})");
}

TEST(ParseJson, UniqueMembersRejectsARepeatAtAnyDepth) {
  const JsonRules unique{.unique_members = true};
  EXPECT_TRUE(parse_json(R"({"a": 1, "b": {"a": 2}})", unique));
  EXPECT_FALSE(parse_json(R"({"a": 1, "a": 1})", unique));
  EXPECT_FALSE(parse_json(R"({"x": [{"k": 1, "k": 2}]})", unique));
  // Sibling objects may reuse names.
  EXPECT_TRUE(parse_json(R"([{"k": 1}, {"k": 2}])", unique));
}

TEST(ParseJson, UniqueTopLevelMembersRejectOnlyTheNamedOnesAtTheTop) {
  const JsonRules rules{.unique_top_level_members = {"a", "b"}};
  EXPECT_FALSE(parse_json(R"({"a": 1, "x": 0, "a": 1})", rules));
  EXPECT_FALSE(parse_json(R"({"b": null, "b": "2"})", rules));
  // Other names may repeat, and so may the named ones below the top.
  EXPECT_TRUE(parse_json(R"({"a": 1, "x": 1, "x": 2})", rules));
  EXPECT_TRUE(parse_json(R"({"a": 1, "x": {"a": 1, "a": 2}})", rules));
  EXPECT_TRUE(parse_json(R"([{"a": 1, "a": 2}])", rules));
}

std::string nested(std::size_t depth, char open = '[', std::string_view inner = "") {
  const char close = open == '[' ? ']' : '}';
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open == '[' ? "[" : "{\"k\":";
  text += inner.empty() ? (open == '[' ? "" : "0") : std::string(inner);
  text += std::string(depth, close);
  return text;
}

// Nesting up to the limit parses; one level more, or a text deep enough to
// overflow the stack when copied, is refused before anything is built.
TEST(ParseJson, RefusesNestingDeeperThanTheLimit) {
  struct Case {
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth + 1), false},
      {nested(kMaxJsonDepth - 1, '{'), true},
      {nested(kMaxJsonDepth + 1, '{'), false},
      {nested(200'000), false},
      {"{\"a\": " + nested(kMaxJsonDepth) + "}", false},
      // Brackets inside strings are text, not nesting.
      {"[\"" + std::string(100'000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(100'000, '{') + "\"]", true},
      // Closing brackets don't pay back depth that was never taken.
      {std::string(100'000, ']') + nested(kMaxJsonDepth + 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json(c.text).has_value(), c.parses) << c.text.substr(0, 40);
    EXPECT_EQ(parse_json_lenient(c.text).has_value(), c.parses) << c.text.substr(0, 40);
  }
}

// The parser would stop at a NUL as if the text ended there; a NUL anywhere
// makes the text malformed.
TEST(ParseJson, ANulByteAnywhereIsMalformed) {
  using namespace std::string_literals;
  const std::string texts[] = {
      "[\"tessarine\"]\0trailing"s, "[\"tessarine\"]\0"s, "{}\0{}"s, "\0{}"s,
      "{\"a\": \"x\0y\"}"s,         "{\"a\": 1\0}"s,
  };
  for (const auto& text : texts) {
    EXPECT_FALSE(parse_json(text)) << text;
    EXPECT_FALSE(parse_json_lenient(text)) << text;
    EXPECT_FALSE(within_json_limits(text)) << text;
  }
  // The escaped form is an ordinary character.
  EXPECT_TRUE(parse_json(R"({"a": "x\u0000y"})"));
}

TEST(WriteJson, SizeBoundIsNeverBelowThePrettyText) {
  const std::string texts[] = {
      "null",
      "\"\\u0001\\u0002\\\"\\\\\"",
      R"({"a": [1, 2.5, -3, true, null, {"": {}}], "é": "ü"})",
      [] {
        std::string text = "[\"";
        for (int i = 0; i < 1000; ++i) text += "\\u0001";
        return text + "\"]";
      }(),
      nested(kMaxJsonDepth, '[', "0,0,0,0,0,0,0,0,0,0"),
      nested(300, '{'),
  };
  for (const auto& text : texts) {
    const auto value = parse_json(text);
    ASSERT_TRUE(value) << text;
    EXPECT_GE(pretty_json_size_bound(*value), to_pretty_json(*value).size()) << text;
  }
  // Thousands of small values at depth 500 grow a thousandfold when indented.
  std::string wide;
  for (int i = 0; i < 20'000; ++i) wide += i == 0 ? "0" : ",0";
  const auto deep_and_wide = parse_json(nested(500, '[', wide));
  ASSERT_TRUE(deep_and_wide);
  EXPECT_GT(pretty_json_size_bound(*deep_and_wide), 20'000u * 1000);
}

TEST(ParseJsonLenient, SkipsAnyNumberOfLeadingMarks) {
  EXPECT_TRUE(parse_json_lenient("{}"));
  EXPECT_TRUE(parse_json_lenient("\xEF\xBB\xBF\xEF\xBB\xBF{}"));
  EXPECT_FALSE(parse_json_lenient("\xEF\xBB\xBF"));
  EXPECT_FALSE(parse_json_lenient("{}\xEF\xBB\xBF"));
}

TEST(WriteJson, PrettyFormIsTwoSpacesWithoutFinalNewline) {
  Json value = Json::object();
  value["vaultPath"] = "/Users/a/\"Q\"\\x\n\x01";
  value["vaultName"] = nullptr;
  value["list"] = Json::array({1, true});
  value["empty"] = Json::object();
  value["none"] = Json::array();
  value["text"] = "caf\xC3\xA9 \xF0\x9F\x98\x80 /";
  EXPECT_EQ(to_pretty_json(value),
            "{\n"
            "  \"vaultPath\": \"/Users/a/\\\"Q\\\"\\\\x\\n\\u0001\",\n"
            "  \"vaultName\": null,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    true\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"text\": \"caf\xC3\xA9 \xF0\x9F\x98\x80 /\"\n"
            "}");
}

TEST(WriteJson, CompactFormHasNoWhiteSpace) {
  const auto value = parse_json(R"({ "b" : [ 1 , { "c" : null } ], "a" : "x y" })");
  ASSERT_TRUE(value);
  EXPECT_EQ(to_compact_json(*value), R"({"b":[1,{"c":null}],"a":"x y"})");
}

TEST(WriteJson, InvalidUtf8InAStringIsReplacedNotThrown) {
  const Json value = std::string(
      "a\xFF"
      "b");
  EXPECT_EQ(to_compact_json(value),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(StringMember, IsTheStringOrEmptyForBothDocumentTypes) {
  const Json ordered = Json::parse(R"({"a": "x", "n": 1, "z": null, "o": {"a": "deep"}})");
  EXPECT_EQ(string_member(ordered, "a"), "x");
  for (const std::string_view key : {"n", "z", "o", "missing", ""}) {
    EXPECT_EQ(string_member(ordered, key), "") << key;
  }
  EXPECT_EQ(string_member(Json::array({"a"}), "a"), "");
  EXPECT_EQ(string_member(Json("a"), "a"), "");
  const nlohmann::json plain = nlohmann::json::parse(R"({"url": "https://s/x", "size": 5})");
  EXPECT_EQ(string_member(plain, "url"), "https://s/x");
  EXPECT_EQ(string_member(plain, "size"), "");
}

}  // namespace
}  // namespace tessarine
