// The class choice both programs read from canvas_config.json: what the
// launcher saves from the switches is what the engine takes, and a damaged
// entry costs that entry only.
#include "contract/class_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace tessarine::contract {
namespace {

Json parsed(std::string_view text) {
  auto json = parse_json(text);
  EXPECT_TRUE(json.has_value()) << text;
  return json.value_or(Json());
}

TEST(ClassIdOf, TakesDigitsAndWholeNumbersOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"("1234")", "1234"},
      {"1234", "1234"},
      {R"("0042")", "42"},
      // A sharded school's id is past 2^53 and stays exact as a string.
      {R"("10000000000012345")", "10000000000012345"},
      {"10000000000012345", "10000000000012345"},
      {R"("999999999999999999")", "999999999999999999"},
      {R"("1000000000000000000")", std::nullopt},  // past what the engine's number holds
      {R"("0")", std::nullopt},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"12.5", std::nullopt},
      {"12.0", std::nullopt},
      {R"("")", std::nullopt},
      {R"(" 12")", std::nullopt},
      {R"("12a")", std::nullopt},
      {R"("-12")", std::nullopt},
      {R"("1~2")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[12]", std::nullopt},
      {R"({"id": 12})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(class_id_of(parsed(text)), expected);
  }
}

struct ReadCase {
  const char* name;
  std::string config;
  std::vector<std::string> leave_out;
  std::vector<std::string> bring_in;
};

TEST(ReadClassChoice, ReadsLenientlyEntryByEntry) {
  const ReadCase cases[] = {
      {"no keys", R"({"canvas_url": "https://s.instructure.com"})", {}, {}},
      {"both lists", R"({"leave_out": ["11", "12"], "bring_in": ["21"]})", {"11", "12"}, {"21"}},
      {"numbers as written by hand",
       R"({"leave_out": [11, "12"], "bring_in": [21]})",
       {"11", "12"},
       {"21"}},
      {"bad entries are skipped, the rest kept",
       R"({"leave_out": ["11", null, "x", -3, 1.5, ["12"], {"id": 13}, "", "14"],
           "bring_in": [true, "21"]})",
       {"11", "14"},
       {"21"}},
      {"repeats are kept once", R"({"leave_out": ["11", 11, "011", "12"]})", {"11", "12"}, {}},
      {"keys of other types", R"({"leave_out": "11", "bring_in": {"21": true}})", {}, {}},
      {"null keys", R"({"leave_out": null, "bring_in": null})", {}, {}},
      {"not an object", R"(["11"])", {}, {}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const ClassChoice choice = read_class_choice(parsed(item.config));
    EXPECT_EQ(choice.leave_out, item.leave_out);
    EXPECT_EQ(choice.bring_in, item.bring_in);
  }
}

TEST(ClassIsOn, DefaultsThenTheStudentsChoice) {
  const ClassChoice choice{.leave_out = {"1", "3"}, .bring_in = {"2", "3", "4"}};
  EXPECT_TRUE(class_is_on(choice, "9", false)) << "an active class comes in";
  EXPECT_FALSE(class_is_on(choice, "9", true)) << "a concluded one doesn't";
  EXPECT_FALSE(class_is_on(choice, "1", false));
  EXPECT_FALSE(class_is_on(choice, "1", true)) << "left out while active, it stays out";
  EXPECT_TRUE(class_is_on(choice, "2", true));
  EXPECT_TRUE(class_is_on(choice, "4", false));
  EXPECT_FALSE(class_is_on(choice, "3", true)) << "left out wins over brought in";
  EXPECT_FALSE(class_is_on(choice, "3", false));
}

TEST(ChooseClass, KeepsOnlyWhatDepartsFromTheDefault) {
  ClassChoice choice;
  choose_class(choice, "1", false, false);
  choose_class(choice, "2", true, true);
  choose_class(choice, "3", false, true);  // the default: nothing kept
  choose_class(choice, "4", true, false);  // the default: nothing kept
  EXPECT_EQ(choice.leave_out, std::vector<std::string>{"1"});
  EXPECT_EQ(choice.bring_in, std::vector<std::string>{"2"});

  // Switched back, the entry goes; switched again, it isn't repeated.
  choose_class(choice, "1", false, true);
  choose_class(choice, "2", true, true);
  EXPECT_TRUE(choice.leave_out.empty());
  EXPECT_EQ(choice.bring_in, std::vector<std::string>{"2"});

  // An active class the student left out that has since concluded: a switch
  // shown off and left off clears the old entry, as the default is off now.
  choice.leave_out = {"5"};
  choose_class(choice, "5", true, false);
  EXPECT_TRUE(choice.leave_out.empty());
  EXPECT_FALSE(class_is_on(choice, "5", true));
}

TEST(WriteClassChoice, RoundTripsAndKeepsEveryOtherKeyInPlace) {
  Json config = parsed(
      R"({"canvas_url": "https://s.instructure.com", "bring_in": ["7"], "vault": "/v", "extra": 1})");
  const ClassChoice choice{.leave_out = {"10000000000012345", "11"}, .bring_in = {"21"}};
  write_class_choice(config, choice);
  EXPECT_EQ(to_compact_json(config),
            R"({"canvas_url":"https://s.instructure.com","bring_in":["21"],"vault":"/v",)"
            R"("extra":1,"leave_out":["10000000000012345","11"]})");
  const ClassChoice back = read_class_choice(parsed(to_pretty_json(config)));
  EXPECT_EQ(back.leave_out, choice.leave_out);
  EXPECT_EQ(back.bring_in, choice.bring_in);
}

TEST(WriteClassChoice, AnEmptyChoiceAddsNothingButEmptiesWhatIsThere) {
  Json fresh = parsed(R"({"canvas_url": "https://s.instructure.com"})");
  write_class_choice(fresh, ClassChoice{});
  EXPECT_EQ(to_compact_json(fresh), R"({"canvas_url":"https://s.instructure.com"})");

  Json stored = parsed(R"({"leave_out": ["1"], "term_folder": "School", "bring_in": "junk"})");
  write_class_choice(stored, ClassChoice{});
  EXPECT_EQ(to_compact_json(stored), R"({"leave_out":[],"term_folder":"School","bring_in":[]})");
}

}  // namespace
}  // namespace tessarine::contract
