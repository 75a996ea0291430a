/*
 * Pins the exact bytes the note-writing helpers produce, so a change to any quoting, escaping or
 * ordering rule shows up as a failed comparison. Two tests set TZ to a fixed zone five hours
 * behind UTC and call tzset, because the date helpers read the process's zone; they unset it and
 * call tzset again afterwards so later tests see the usual zone.
 */
#include "sync/notes/note_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tessarine::sync {
namespace {

struct NameCase {
  std::string given;
  std::string expected;
};

// Plain text passes through; anything YAML could read as a mapping, timestamp, boolean, null,
// sequence item or comment, plus the empty string and a trailing space, comes back double-quoted
// with backslash, quote and newline escaped.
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
  // Streaming the input after the check names the failing case in gtest's message.
  for (const auto& [given, expected] : cases) EXPECT_EQ(yaml_scalar(given), expected) << given;
}

TEST(LocalDay, UsesTheProcesssTimeZone) {
  ::setenv("TZ", "XYZ+5", 1);  // five hours behind UTC
  ::tzset();
  // 03:00 UTC minus five hours is 22:00 on the day before; the +02:00 form is 01:00 UTC, 20:00
  // local, so all three give the earlier day, while 12:00 UTC is 07:00 local, the same day.
  EXPECT_EQ(local_day("2026-10-01T03:00:00Z"), "2026-09-30");
  EXPECT_EQ(local_day("2026-10-01T03:00:00.000Z"), "2026-09-30");
  EXPECT_EQ(local_day("2026-10-01T03:00:00+02:00"), "2026-09-30");
  EXPECT_EQ(local_day("2026-10-01T12:00:00Z"), "2026-10-01");
  // Empty or unparseable input yields nullopt rather than a guessed day.
  EXPECT_EQ(local_day(""), std::nullopt);
  EXPECT_EQ(local_day("next week"), std::nullopt);
  ::unsetenv("TZ");
  ::tzset();
}

TEST(DueDatesNote, SortsAndKeepsTheStudentsTicks) {
  FrontMatter fields{5, "due-dates", "Bio", "https://s/courses/5/assignments", "2026-09-01"};
  const std::vector<DueItem> items = {
      {1, "Undated essay", std::nullopt, "", false},
      {2, "Late lab", "2026-10-09", "2026-10-09T10:00:00Z", false},
      {3, "Early quiz", "2026-10-01", "2026-10-01T10:00:00Z", true},
      {4, "Mid reading", "2026-10-05", "2026-10-05T10:00:00Z", false},
  };
  // The earlier body carries ticks by the ^canvas-N block id: item 2 keeps its tick and the text
  // after its date, item 1 keeps its capital-X tick although indented, and lines with id 99 or a
  // non-numeric id match no item and are dropped.
  const std::string previous =
      "- [x] Late lab \xF0\x9F\x93\x85 2026-10-09 \xE2\x9C\x85 2026-10-08 ^canvas-2\n"
      "  - [X] Undated essay ^canvas-1\n"
      "- [x] Renamed elsewhere ^canvas-99\n"
      "- [x] not ours ^canvas-4x\n";
  const std::string note = due_dates_note(fields, items, previous);
  // The body is everything after the first "%%" line and its blank line, past the front matter and
  // header.
  const std::string body = note.substr(note.find("%%\n\n") + 4);
  // Items are given out of order; the body lists dated items by day, earliest first, then the
  // undated one last.
  EXPECT_EQ(body,
            "- [x] Early quiz \xF0\x9F\x93\x85 2026-10-01 ^canvas-3\n"
            "- [ ] Mid reading \xF0\x9F\x93\x85 2026-10-05 ^canvas-4\n"
            "- [x] Late lab \xF0\x9F\x93\x85 2026-10-09 \xE2\x9C\x85 2026-10-08 ^canvas-2\n"
            "- [x] Undated essay ^canvas-1\n");
  EXPECT_TRUE(note.starts_with("---\ncanvas_id: 5\ncanvas_type: due-dates\n"));
  // The same input gives the same bytes: an unchanged sync rewrites nothing.
  EXPECT_EQ(due_dates_note(fields, items, note), note);
}

// Items with a note path render as wikilinks, yet the old plain-name lines still match by block
// id, so item 2's tick survives the change of form.
TEST(DueDatesNote, NamesLinkTheirNotesAndOldLinesKeepTheirTicks) {
  FrontMatter fields{5, "due-dates", "Bio", "https://s/courses/5/assignments", "2026-09-01"};
  std::vector<DueItem> items = {
      {2, "Lab | report", "2026-10-09", "2026-10-09T10:00:00Z", false, "S/Bio/Assignments/Lab"},
      {3, "Quiz [1]", "2026-10-01", "2026-10-01T10:00:00Z", false, "S/Bio/Quizzes/Quiz 1"},
      {4, "<b>No note</b>", std::nullopt, "", false, ""},
  };
  // Written in the old form, before names were links: matched by block id.
  const std::string old_form =
      "- [x] Lab | report \xF0\x9F\x93\x85 2026-10-09 \xE2\x9C\x85 2026-10-08 ^canvas-2\n"
      "- [ ] Quiz \\[1\\] \xF0\x9F\x93\x85 2026-10-01 ^canvas-3\n";
  const std::string note = due_dates_note(fields, items, old_form);
  const std::string body = note.substr(note.find("%%\n\n") + 4);
  // Inside a link, | becomes / and brackets become parentheses; with no note path the name stays
  // text and its < is backslash-escaped.
  EXPECT_EQ(body,
            "- [ ] [[S/Bio/Quizzes/Quiz 1|Quiz (1)]] \xF0\x9F\x93\x85 2026-10-01 ^canvas-3\n"
            "- [x] [[S/Bio/Assignments/Lab|Lab / report]] \xF0\x9F\x93\x85 2026-10-09 "
            "\xE2\x9C\x85 2026-10-08 ^canvas-2\n"
            "- [ ] \\<b>No note\\</b> ^canvas-4\n");
  // A tick made in the new form stays on the next rewrite.
  std::string ticked = note;
  // Replacing the five characters "- [ ]" ticks the quiz line the way a student would in the new
  // form.
  ticked.replace(ticked.find("- [ ] [[S/Bio/Quizzes"), 5, "- [x]");
  EXPECT_TRUE(due_dates_note(fields, items, ticked).find("- [x] [[S/Bio/Quizzes/Quiz 1|") !=
              std::string::npos);
}

// Only http, https in any case, and mailto become links, trimmed and wrapped in angle brackets;
// any other scheme, a relative path or an empty address leaves just the label.
TEST(WebLink, OnlyWebAndMailAddressesBecomeLinks) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://school.test/courses/1/quizzes/2",
       "[Open](<https://school.test/courses/1/quizzes/2>)"},
      {"HTTP://school.test/a", "[Open](<HTTP://school.test/a>)"},
      {" https://school.test/a ", "[Open](<https://school.test/a>)"},
      {"mailto:teacher@school.test", "[Open](<mailto:teacher@school.test>)"},
      // What would break out of the brackets is percent-encoded.
      {"https://school.test/a>b c", "[Open](<https://school.test/a%3Eb%20c>)"},
      {"javascript:alert(1)", "Open"},
      {"JavaScript://%0Aalert(1)", "Open"},
      {"data:text/html,<b>", "Open"},
      {"file:///etc/passwd", "Open"},
      {"/courses/1", "Open"},
      {"", "Open"},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(web_link("Open", address), expected) << address;
  }
  // When no link is made the label is still Markdown-escaped, so brackets in it cannot form a link
  // of their own.
  EXPECT_EQ(web_link("[x](y)", "javascript:x"), "\\[x\\](y)");
}

// The third argument escapes the bar for use inside a table cell; in the label | ] [ map to / ) (
// and a newline to a space, so nothing closes the link early.
TEST(Wikilink, NothingInTheTextEndsItAndTablesEscapeTheBar) {
  EXPECT_EQ(wikilink("School/Bio/Assignments/Lab", "Lab report"),
            "[[School/Bio/Assignments/Lab|Lab report]]");
  EXPECT_EQ(wikilink("School/Bio/Assignments/Lab", "Lab report", true),
            "[[School/Bio/Assignments/Lab\\|Lab report]]");
  EXPECT_EQ(wikilink("S/a", "x|y]] [[z"), "[[S/a|x/y)) ((z]]");
  EXPECT_EQ(wikilink("S/a", "two\nlines"), "[[S/a|two lines]]");
  // note_target drops a .md extension only; other files keep theirs in the link target.
  EXPECT_EQ(note_target("S/Pages/Intro.md"), "S/Pages/Intro");
  EXPECT_EQ(note_target("S/Files/a.pdf"), "S/Files/a.pdf");
}

TEST(PointsText, AsCanvasPrintsThem) {
  // At most two decimals and no trailing zeros: 87.456 rounds to 87.46, 100.0 prints 100, and
  // -0.001 rounds to 0 with no minus sign.
  const std::pair<double, std::string> cases[] = {
      {20, "20"},    {18.5, "18.5"}, {87.456, "87.46"}, {0.1, "0.1"},     {0, "0"},
      {-0.001, "0"}, {100.0, "100"}, {2.25, "2.25"},    {1e6, "1000000"},
  };
  for (const auto& [points, expected] : cases) {
    EXPECT_EQ(points_text(points), expected) << points;
  }
}

TEST(LocalDateTime, InTheStudentsZone) {
  ::setenv("TZ", "XYZ+5", 1);  // five hours behind UTC
  ::tzset();
  // 04:59 UTC minus five hours is 23:59 the day before; 06:30+01:00 is 05:30 UTC, which is 00:30
  // local.
  EXPECT_EQ(local_date_time("2026-12-08T04:59:00Z"), "2026-12-07 23:59");
  EXPECT_EQ(local_date_time("2026-12-08T06:30:00+01:00"), "2026-12-08 00:30");
  EXPECT_EQ(local_date_time(""), std::nullopt);
  EXPECT_EQ(local_date_time("next Tuesday"), std::nullopt);
  // Epoch zero, midnight UTC, shows as 19:00 the previous evening in this zone.
  EXPECT_EQ(local_minute(0), "1969-12-31 19:00");
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tessarine::sync
