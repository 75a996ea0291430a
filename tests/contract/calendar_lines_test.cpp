#include "contract/calendar_lines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessarine::contract {
namespace {

// What the sync writes reads back as it was written.
TEST(CalendarLines, EachFormOfTimeReadsBack) {
  const EventLine events[] = {
      {"2026-10-05", "14:00\u201315:30", "Midterm exam",
       "Science Hall 101 \u00b7 [on Canvas](<https://x.test/e/1>)"},
      {"2026-10-09", "all day", "Field trip", ""},
      {"2026-10-12", "18:00\u20132026-10-13 09:00", "Night lab", "Lab 3"},
      {"2026-10-14", "09:00", "Office hours \\*not\\* graded", ""},
  };
  for (const auto& event : events) {
    const std::string line = event_line(event);
    const auto read = parse_event_line(line + "\n");
    ASSERT_TRUE(read.has_value()) << line;
    EXPECT_EQ(read->day, event.day);
    EXPECT_EQ(read->when, event.when);
    EXPECT_EQ(read->title, event.title);
    EXPECT_EQ(read->rest, event.rest);
  }
}

TEST(CalendarLines, OtherLinesAreNoEvents) {
  for (const char* line : {
           "",
           "# Calendar",
           "- [ ] Read 📅 2026-10-05",
           "- 📆 2026-10-05",
           "- 📆 2026-10-05 ",
           "- 📆 2026-10-05 14:00",
           "- 📆 2026-10-05 14:00 ",
           "- 📆 2026-1-05 14:00 Exam",
           "- 📆 2026-10-05 4:00 Exam",
           "- 📆 2026-10-05 14:00\u2013 Exam",
           "- 📆 2026-10-05 soon Exam",
           "  - 📆 2026-10-05 14:00 Nested",
       }) {
    EXPECT_FALSE(parse_event_line(line).has_value()) << line;
  }
}

TEST(CalendarLines, ATitleHoldingTheSeparatorReadsUpToIt) {
  const auto read = parse_event_line("- 📆 2026-10-05 all day Part 1 \u00b7 Part 2 \u00b7 Room 4");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->title, "Part 1");
  EXPECT_EQ(read->rest, "Part 2 \u00b7 Room 4");
}

}  // namespace
}  // namespace tessarine::contract
