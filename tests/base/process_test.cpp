// Child programs started with an argument vector, waited for or not, or run
// with their streams captured.
#include <chrono>
#include <string>
#include <thread>

#include "base/process.hpp"
#include "support/temp_home.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::read_text;

class ChildPrograms : public HomeTest {};

TEST_F(ChildPrograms, RunAndWaitReportsExitCodeAndSignal) {
  EXPECT_EQ(run_and_wait("sh", {"-c", "exit 7"}).value().code, 7);
  const auto killed = run_and_wait("sh", {"-c", "kill -TERM $$"}).value();
  EXPECT_FALSE(killed.code);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST_F(ChildPrograms, ArgumentsArriveUnchangedWithoutAShell) {
  const fs::path out = home.path() / "args";
  const std::string tricky = "a b;$(touch pwned)`x`'\"\n*";
  const auto status =
      run_and_wait("sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), tricky, ""});
  ASSERT_TRUE(status);
  EXPECT_EQ(read_text(out), tricky + "||");
}

TEST_F(ChildPrograms, MissingProgramCannotBeStarted) {
  EXPECT_EQ(spawn_detached("tessarine-no-such-program", {}).error(),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(run_and_wait("tessarine-no-such-program", {}).error(),
            std::errc::no_such_file_or_directory);
}

TEST_F(ChildPrograms, DetachedChildRunsWithoutBeingWaitedFor) {
  const fs::path marker = home.path() / "marker";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(spawn_detached("sh", {"-c", "sleep 0.3; echo done > \"$0\"", marker.string()}));
  // Returning before the child ends is the point; the marker comes later.
  EXPECT_FALSE(fs::exists(marker));
  while (!fs::exists(marker) &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_text(marker), "done\n");
}

// A child with its standard streams captured, as the hourly task runs crontab
// and systemctl: nothing may reach the engine's own streams.
TEST(RunCaptured, GivesInputAndKeepsOutputAndErrorsApart) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const auto run =
      run_captured("/bin/sh", {"-c", "tr a-z A-Z; echo oops >&2; exit 3"}, "line one\nline two");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "LINE ONE\nLINE TWO");
  EXPECT_EQ(run->errors, "oops\n");
  EXPECT_EQ(run->status.code, 3);
}

TEST(RunCaptured, InputAndOutputLargerThanAPipeDoNotDeadlock) {
  std::string big;
  for (int i = 0; big.size() < 3'000'000; ++i) big += "row " + std::to_string(i) + "\n";
  const auto run = run_captured("/bin/sh", {"-c", "cat; cat >&2 </dev/null"}, big);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, big);
  EXPECT_EQ(run->status.code, 0);
}

TEST(RunCaptured, ChildThatIgnoresItsInputEndsCleanly) {
  // The unread input must not stop this process (no SIGPIPE) or hang it.
  const auto run =
      run_captured("/bin/sh", {"-c", "exec 0<&-; echo done"}, std::string(1 << 20, 'x'));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "done\n");
}

TEST(RunCaptured, MissingProgramIsAnError) {
  EXPECT_FALSE(run_captured("tessarine-no-such-program", {}));
}

}  // namespace
}  // namespace tessarine
