/*
 * Tests SyncLog and its helpers against a real log file in a fresh temporary folder. Each SyncLog
 * is opened inside a block, so the file is read only after the log object is gone. The tests check
 * that an earlier run's unfinished last line gets a line end, that each step carries a timestamp
 * and stays on one line, that redacted secrets never reach the file, that printable_text replaces
 * control characters and stray bytes, and that a log past its limit is cut to its newer part at a
 * line start.
 */
#include "sync/pipeline/sync_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/text.hpp"

namespace tessarine::sync {
namespace {

namespace fs = std::filesystem;

class SyncLogTest : public ::testing::Test {
 protected:
  SyncLogTest() {
    std::string pattern = (fs::temp_directory_path() / "sync-log-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside pattern's own buffer, which is why data() is passed, and
    // creates the folder, so each test gets its own.
    folder = ::mkdtemp(pattern.data());
    file = folder / "canvas_sync.log";
  }
  // Removes the folder and everything the log wrote into it.
  ~SyncLogTest() override { fs::remove_all(folder); }

  std::string text() const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Overwrites the whole file, standing for what earlier runs left behind.
  void write(const std::string& bytes) const { std::ofstream(file, std::ios::binary) << bytes; }

  fs::path folder;
  fs::path file;
};

TEST_F(SyncLogTest, StepsCarryTheTimeAndTheLastLineStandsAlone) {
  write("PROBLEM: an earlier run, cut short");  // no line end
  {
    SyncLog log(file, false);
    // The secret is registered before any step, so the step that mentions it already hides it.
    log.redact("sekrit");
    log.step("Checking the token sekrit.");
    // The newline inside the step is expected as a space, which keeps the step on one line.
    log.step("two\nlines");
    log.finish("Synced 1 class: 1 page and 0 files new or changed, 0 due dates.");
  }
  const std::string all = text();
  const std::string expected_tail =
      "Synced 1 class: 1 page and 0 files new or changed, 0 due dates.\n";
  EXPECT_TRUE(all.starts_with("PROBLEM: an earlier run, cut short\n")) << all;
  EXPECT_TRUE(all.ends_with(expected_tail)) << all;
  EXPECT_EQ(all.find("sekrit"), std::string::npos);
  EXPECT_NE(all.find(" Checking the token [token].\n"), std::string::npos);
  EXPECT_NE(all.find(" two lines\n"), std::string::npos);
  // "YYYY-MM-DD HH:MM:SS " before each step.
  const auto step = all.find('\n') + 1;
  // Offsets from the start of the first step line: index 4 is the dash after the year, 10 the
  // space after the day, 13 the colon after the hour.
  EXPECT_EQ(all[step + 4], '-');
  EXPECT_EQ(all[step + 10], ' ');
  EXPECT_EQ(all[step + 13], ':');
}

struct RedactCase {
  std::string secret;
  std::string text;
  std::string shown;
};

// Tokens that occur in "[token]" itself once sent the scan round forever.
TEST_F(SyncLogTest, AnyTokenIsRedactedAndTheScanEnds) {
  // The secrets overlap the replacement text itself: "t", "[", "]", "n]" and "ken]" all occur in
  // "[token]". Each expected text shows that replaced text is never scanned again; for example,
  // secret "t" turns "tot" into "[token]o[token]" and stops.
  const RedactCase cases[] = {
      {"sekrit", "a sekrit and sekritsekrit", "a [token] and [token][token]"},
      {"token", "token=token", "[token]=[token]"},
      {"[token]", "x[token]y", "x[token]y"},
      {"t", "tot", "[token]o[token]"},
      {"[", "a[b[", "a[token]b[token]"},
      {"]", "]]", "[token][token]"},
      {"n]", "n]n]", "[token][token]"},
      {"ken]", "token]", "to[token]"},
      // A secret with a control character is hidden in its printed form too.
      {"ab\x01"
       "cd",
       "ab\x01"
       "cd",
       "[token]"},
  };
  for (const auto& [secret, text, shown] : cases) {
    // Each case starts with no file, so the file ends up holding only its finish line.
    fs::remove(file);
    {
      SyncLog log(file, false);
      log.redact(secret);
      log.finish(text);
    }
    // this-> picks the fixture's text() over the structured binding that is also named text.
    EXPECT_EQ(this->text(), shown + "\n") << secret;
  }
}

TEST(PrintableLogText, NoControlCharacterReachesTheLog) {
  // Tab and printable UTF-8 pass through unchanged. Each control character, including newline,
  // escape, NUL, DEL, the two-byte C1 controls and the line and paragraph separators, becomes one
  // space, and a byte that isn't valid UTF-8 becomes U+FFFD.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text, caf\xC3\xA9 \xE2\x82\xAC", "plain text, caf\xC3\xA9 \xE2\x82\xAC"},
      {"tab\tstays", "tab\tstays"},
      {"two\nlines\r\n", "two lines  "},
      {"\x1B[31mred\x1B[0m", " [31mred [0m"},
      {std::string_view("nul\0bell\x07", 9), "nul bell "},
      {"del\x7F", "del "},
      {"c1 \xC2\x9B"
       "2J \xC2\x85",
       "c1  2J  "},
      {"sep\xE2\x80\xA8par\xE2\x80\xA9", "sep par "},
      // A lone byte that a terminal could read as a C1 control.
      {"raw \x9B"
       "2J \xFF",
       "raw \xEF\xBF\xBD"
       "2J \xEF\xBF\xBD"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(printable_text(text), shown) << text;
}

TEST_F(SyncLogTest, PastTheLimitTheOlderHalfGoesAtALineStart) {
  // Builds about 1.2 MB of whole timestamped lines, which the test expects to be over the log
  // limit, so opening the log must shrink it.
  std::string big;
  for (int at = 0; big.size() < 1'200'000; ++at)
    big += "2026-01-01 00:00:00 line " + std::to_string(at) + "\n";
  write(big);
  {
    SyncLog log(file, false);
    log.finish("Done.");
  }
  const std::string all = text();
  EXPECT_LT(all.size(), 700'000u);
  // The cut falls at a line start, so the first kept line is a whole one.
  EXPECT_TRUE(all.starts_with("2026-01-01 00:00:00 line ")) << all.substr(0, 80);
  EXPECT_TRUE(all.ends_with("\nDone.\n"));
  // The rewrite leaves no temporary file beside the log.
  EXPECT_FALSE(fs::exists(folder / "canvas_sync.log.ts-tmp"));

  // A small log is left alone.
  write("a\nb\n");
  // Called directly with the real limit: a file under the limit is not rewritten.
  shrink_log(file, kLogLimitBytes);
  EXPECT_EQ(text(), "a\nb\n");
}

}  // namespace
}  // namespace tessarine::sync
