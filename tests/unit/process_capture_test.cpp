// Running a child with its standard streams captured: what the hourly task
// uses for crontab and systemctl, where nothing may reach the engine's own
// streams and a crontab is read and written whole.
#include <gtest/gtest.h>

#include <string>

#include "base/process.hpp"

namespace tessarine {
namespace {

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
