/*
 * Pins the small text pieces that notes are built from: free text flattened and escaped, web and
 * vault links that their input can't end early, point totals, and instants shown as local minutes.
 * Most tests run a table of inputs against exact expected strings and stream the input, so a
 * failure names its case. The time test sets the process zone first and restores it afterwards.
 */
#include "sync/note_pieces.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tessarine::sync {
namespace {

struct TextCase {
  std::string given;
  std::string expected;
};

// The table shows the rules. Runs of spaces, tabs and line breaks become one space and the ends
// are trimmed, so "  two\n lines\r\n\tand tabs " gives "two lines and tabs". Markdown and HTML
// openers get a backslash, but a closing '>' and parentheses don't. Bell and delete bytes vanish,
// while the C1 character and the line and paragraph separators become spaces. Valid multi-byte
// text passes through, and an invalid byte becomes a fixed three-byte sequence.
TEST(PlainText, CanvasTextStaysTextOnOneLine) {
  const TextCase cases[] = {
      {"Lab report", "Lab report"},
      {"  two\n lines\r\n\tand tabs ", "two lines and tabs"},
      // Links, wikilinks, emphasis, math and tags show as typed.
      {"[x](javascript:alert(1)) [[Injected]]",
       "\\[x\\](javascript:alert(1)) \\[\\[Injected\\]\\]"},
      {"*bold* `code` $5 #tag", "\\*bold\\* \\`code\\` \\$5 \\#tag"},
      {"<img src=x onerror=alert(1)>", "\\<img src=x onerror=alert(1)>"},
      {"a | b", "a \\| b"},
      {"%%hidden%% ==mark==", "\\%\\%hidden\\%\\% \\=\\=mark\\=\\="},
      // Control characters and line separators never reach a note.
      {"bell\x07 del\x7F c1\xC2\x85"
       "next",
       "bell del c1 next"},
      {"para\xE2\x80\xA8"
       "sep\xE2\x80\xA9"
       "end",
       "para sep end"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFF byte", "bad\xEF\xBF\xBD byte"},
      {"", ""},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(plain_text(given), expected) << given;
  }
}

// Only http, https and mailto addresses become links, matched in any case and only with something
// after the colon, and the link is wrapped in angle brackets. Any other address, including an
// empty or relative one, leaves just the label.
TEST(WebLink, OnlyWebAndMailAddressesBecomeLinks) {
  const TextCase cases[] = {
      {"https://school.test/courses/1/quizzes/2",
       "[Open](<https://school.test/courses/1/quizzes/2>)"},
      {"HTTP://school.test/a", "[Open](<HTTP://school.test/a>)"},
      {"mailto:teacher@school.test", "[Open](<mailto:teacher@school.test>)"},
      // What would break out of the brackets is percent-encoded.
      {"https://school.test/a>b c", "[Open](<https://school.test/a%3Eb%20c>)"},
      {"javascript:alert(1)", "Open"},
      {"JavaScript://%0Aalert(1)", "Open"},
      {"data:text/html,<b>", "Open"},
      {"file:///etc/passwd", "Open"},
      {"/courses/1", "Open"},
      {"https:", "Open"},
      {"", "Open"},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(web_link("Open", address), expected) << address;
  }
  // A rejected address still escapes the label, so the label's own brackets can't form a link.
  EXPECT_EQ(web_link("[x](y)", "javascript:x"), "\\[x\\](y)");
}

// The display text follows the path after a pipe.
TEST(VaultLink, WikilinksThatNothingInTheNameCanEnd) {
  EXPECT_EQ(vault_link("School/Bio/Assignments/Lab", "Lab report"),
            "[[School/Bio/Assignments/Lab|Lab report]]");
  // The third argument escapes the separator pipe, the form a link needs inside a table cell.
  EXPECT_EQ(vault_link("School/Bio/Assignments/Lab", "Lab report", true),
            "[[School/Bio/Assignments/Lab\\|Lab report]]");
  // Inside the display text '|' becomes '/', ']' becomes ')' and '[' becomes '(', so "x|y]] [[z"
  // can neither close this link nor open another.
  EXPECT_EQ(vault_link("S/a", "x|y]] [[z"), "[[S/a|x/y)) ((z]]");
  EXPECT_EQ(vault_link("S/a", "two\nlines"), "[[S/a|two lines]]");
  EXPECT_EQ(vault_link("S/a", ""), "[[S/a|S/a]]");
  // A path that can't sit in a wikilink is linked the Markdown way.
  EXPECT_EQ(vault_link("S/a#b", "A"), "[A](S/a%23b)");
  // note_target drops only a trailing .md, and other files keep their extension.
  EXPECT_EQ(note_target("S/Pages/Intro.md"), "S/Pages/Intro");
  EXPECT_EQ(note_target("S/Files/a.pdf"), "S/Files/a.pdf");
}

// At most two decimals, with trailing zeros dropped: 87.456 rounds to 87.46, -0.001 rounds to 0
// with no sign, and 1e6 prints in full rather than in exponent form.
TEST(PointsText, AsCanvasPrintsThem) {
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
  // 04:59 UTC minus five hours is 23:59 the day before. The +01:00 case below is 05:30 UTC, so
  // 00:30 local.
  EXPECT_EQ(local_date_time("2026-12-08T04:59:00Z"), "2026-12-07 23:59");
  EXPECT_EQ(local_date_time("2026-12-08T06:30:00+01:00"), "2026-12-08 00:30");
  EXPECT_EQ(local_date_time(""), std::nullopt);
  EXPECT_EQ(local_date_time("next Tuesday"), std::nullopt);
  // The epoch itself, moved back five hours.
  EXPECT_EQ(local_minute(0), "1969-12-31 19:00");
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tessarine::sync
