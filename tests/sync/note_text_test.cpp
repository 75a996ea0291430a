/*
 * Checks the front-matter and due-date pieces: quoting values for YAML, turning timestamps into
 * local days, and building the due-dates checklist note. The checklist test feeds the previous
 * note text back in, so ticks the student made survive a sync. Rebuilding from unchanged input
 * gives identical bytes.
 */
#include "sync/note_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tessarine::sync {
namespace {

struct NameCase {
  std::string given;
  std::string expected;
};

// Plain text stays bare. A value is quoted when it holds a colon and space, looks like a
// timestamp, is a boolean or null word in any case, starts with "- " or '#', is empty, or ends in
// a space. Inside the quotes, backslashes, quotes and newlines are escaped.
TEST(YamlScalar, QuotesWhatPlainYamlWouldMisread) {
  const NameCase cases[] = {
      {"Biology 101", "Biology 101"},
      {"History: Rome", "\"History: Rome\""},
      {"2026-09-01T10:00:00Z", "\"2026-09-01T10:00:00Z\""},
      {"yes", "\"yes\""},
      {"Null", "\"Null\""},
      {"- dash", "\"- dash\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"#tag", "\"#tag\""},
      {"", "\"\""},
      {"trailing ", "\"trailing \""},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(yaml_scalar(given), expected) << given;
}

TEST(LocalDay, UsesTheProcesssTimeZone) {
  ::setenv("TZ", "XYZ+5", 1);  // five hours behind UTC
  ::tzset();
  EXPECT_EQ(local_day("2026-10-01T03:00:00Z"), "2026-09-30");
  EXPECT_EQ(local_day("2026-10-01T03:00:00.000Z"), "2026-09-30");
  // 03:00 at +02:00 is 01:00 UTC, which is 20:00 on the previous local day.
  EXPECT_EQ(local_day("2026-10-01T03:00:00+02:00"), "2026-09-30");
  EXPECT_EQ(local_day("2026-10-01T12:00:00Z"), "2026-10-01");
  EXPECT_EQ(local_day(""), std::nullopt);
  EXPECT_EQ(local_day("next week"), std::nullopt);
  ::unsetenv("TZ");
  ::tzset();
}

TEST(DueDatesNote, SortsAndKeepsTheStudentsTicks) {
  // Filled by position in member order, so reordering FrontMatter's members changes what these
  // values mean.
  FrontMatter fields{5, "due-dates", "Bio", "https://s/courses/5/assignments", "2026-09-01"};
  const std::vector<DueItem> items = {
      {1, "Undated essay", std::nullopt, "", false},
      {2, "Late lab", "2026-10-09", "2026-10-09T10:00:00Z", false},
      {3, "Early quiz", "2026-10-01", "2026-10-01T10:00:00Z", true},
      {4, "Mid reading", "2026-10-05", "2026-10-05T10:00:00Z", false},
  };
  // Ticks come only from lines ending in exactly ^canvas-<id> for a listed id, at any indent and
  // with x in either case. Late lab keeps its old completion date. The indented capital-X line
  // still ticks Undated essay but comes out in the standard form. ^canvas-99 has no item and is
  // dropped, and ^canvas-4x leaves Mid reading unticked.
  const std::string previous =
      "- [x] Late lab \xF0\x9F\x93\x85 2026-10-09 \xE2\x9C\x85 2026-10-08 ^canvas-2\n"
      "  - [X] Undated essay ^canvas-1\n"
      "- [x] Renamed elsewhere ^canvas-99\n"
      "- [x] not ours ^canvas-4x\n";
  const std::string note = due_dates_note(fields, items, previous);
  // The body starts after the %% notice that closes the header. Items come out ordered by due day
  // with the undated one last, and Early quiz is ticked from its own done flag.
  const std::string body = note.substr(note.find("%%\n\n") + 4);
  EXPECT_EQ(body,
            "- [x] Early quiz \xF0\x9F\x93\x85 2026-10-01 ^canvas-3\n"
            "- [ ] Mid reading \xF0\x9F\x93\x85 2026-10-05 ^canvas-4\n"
            "- [x] Late lab \xF0\x9F\x93\x85 2026-10-09 \xE2\x9C\x85 2026-10-08 ^canvas-2\n"
            "- [x] Undated essay ^canvas-1\n");
  EXPECT_TRUE(note.starts_with("---\ncanvas_id: 5\ncanvas_type: due-dates\n"));
  // The same input gives the same bytes: an unchanged sync rewrites nothing.
  EXPECT_EQ(due_dates_note(fields, items, note), note);
}

}  // namespace
}  // namespace tessarine::sync
