#include <gtest/gtest.h>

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
  const Json value = std::string("a\xFF" "b");
  EXPECT_EQ(to_compact_json(value), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
}  // namespace tessarine
