// Child programs started with an argument vector, waited for or not.
#include <chrono>
#include <thread>

#include "base/process.hpp"
#include "support/test_support.hpp"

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
  while (!fs::exists(marker) && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_text(marker), "done\n");
}

}  // namespace
}  // namespace tessarine
