/*
 * Tests SyncLog and shrink_log against a real log file in a temporary folder. Each test gets a
 * fresh folder from the fixture, seeds the file with write(), runs a SyncLog inside its own scope
 * so the log is closed before anything is read, then reads the whole file back with text(). The
 * first test covers appending after a cut-off line, redaction, flattening of multi-line steps and
 * the time stamp before each step. The second covers shrinking a log past the limit, and leaving a
 * small one alone.
 */
#include "sync/sync_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tessarine::sync {
namespace {

namespace fs = std::filesystem;

class SyncLogTest : public ::testing::Test {
 protected:
  SyncLogTest() {
    std::string pattern = (fs::temp_directory_path() / "sync-log-XXXXXX").string();
    // mkdtemp fills in the six X's of the writable buffer in place, so each test gets its own
    // folder and never sees another test's log.
    folder = ::mkdtemp(pattern.data());
    file = folder / "canvas_sync.log";
  }
  ~SyncLogTest() override { fs::remove_all(folder); }

  std::string text() const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Writing truncates the file, so each call replaces what was there; binary mode keeps line ends
  // byte for byte.
  void write(const std::string& bytes) const { std::ofstream(file, std::ios::binary) << bytes; }

  fs::path folder;
  fs::path file;
};

TEST_F(SyncLogTest, StepsCarryTheTimeAndTheLastLineStandsAlone) {
  // With no line end here, the first new step must start its own line rather than join this one.
  write("PROBLEM: an earlier run, cut short");  // no line end
  {
    SyncLog log(file, false);
    // Every later appearance of this string is written as "[token]", including inside steps.
    log.redact("sekrit");
    log.step("Checking the token sekrit.");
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
  // The step starts after the first line end, so offsets 4, 10 and 13 are the first dash, the
  // space after the date and the first colon of "YYYY-MM-DD HH:MM:SS ".
  EXPECT_EQ(all[step + 4], '-');
  EXPECT_EQ(all[step + 10], ' ');
  EXPECT_EQ(all[step + 13], ':');
}

TEST_F(SyncLogTest, PastTheLimitTheOlderHalfGoesAtALineStart) {
  // About 1.2 MB of numbered lines, each starting with the same time stamp, so a cut in the middle
  // of a line would show at the start.
  std::string big;
  for (int at = 0; big.size() < 1'200'000; ++at)
    big += "2026-01-01 00:00:00 line " + std::to_string(at) + "\n";
  write(big);
  {
    SyncLog log(file, false);
    log.finish("Done.");
  }
  const std::string all = text();
  // Well under the original size means the older part was dropped; the prefix check shows the kept
  // part starts at a line start.
  EXPECT_LT(all.size(), 700'000u);
  EXPECT_TRUE(all.starts_with("2026-01-01 00:00:00 line ")) << all.substr(0, 80);
  EXPECT_TRUE(all.ends_with("\nDone.\n"));
  // Shrinking must not leave its side file behind in the folder.
  EXPECT_FALSE(fs::exists(folder / "canvas_sync.log.ts-tmp"));

  // A small log is left alone.
  write("a\nb\n");
  // Four bytes are under the limit, so the file must come back unchanged.
  shrink_log(file, kLogLimitBytes);
  EXPECT_EQ(text(), "a\nb\n");
}

}  // namespace
}  // namespace tessarine::sync
