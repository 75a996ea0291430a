// Platform facts, child programs and the digest.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/digest.hpp"
#include "base/platform.hpp"
#include "base/process.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::read_text;

// The tables are looked up by Os value, not by the running system, so both are checked on any
// host; current_os is checked only in Linux builds.
TEST(PlatformFacts, LinuxAndMacosTablesHoldTheirOwnLocations) {
  const auto& mac = platform_facts(Os::macos);
  EXPECT_EQ(mac.obsidian_registry, "Library/Application Support/obsidian/obsidian.json");
  EXPECT_EQ(mac.settings_root, "Library/Application Support");
  EXPECT_EQ(mac.documents, "Documents");
  EXPECT_EQ(mac.url_opener, "open");
  const auto& linux_facts = platform_facts(Os::linux_desktop);
  EXPECT_EQ(linux_facts.obsidian_registry, ".config/obsidian/obsidian.json");
  EXPECT_EQ(linux_facts.settings_root, ".local/share");
  EXPECT_EQ(linux_facts.documents, "Documents");
  EXPECT_EQ(linux_facts.url_opener, "xdg-open");
#if defined(__linux__)
  EXPECT_EQ(current_os(), Os::linux_desktop);
#endif
}

// Reads the current user's home from the password database, or empty when there is no entry or no
// directory; the fallback tests compare against it.
std::string account_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

class HomeFolder : public HomeTest {};

// With HOME pointing at the fixture's folder, both the raw lookup and home_folder return it.
TEST_F(HomeFolder, HomeWinsWhenSetAndNotEmpty) {
  EXPECT_EQ(home_from_environment(), home.path());
  EXPECT_EQ(home_folder(), home.path());
}

// An empty HOME counts as unset. The assertion keeps the comparison from passing with two empty
// paths.
TEST_F(HomeFolder, EmptyHomeFallsBackToTheUserDatabase) {
  ::setenv("HOME", "", 1);
  EXPECT_FALSE(home_from_environment());
  ASSERT_FALSE(account_home().empty());
  EXPECT_EQ(home_folder(), fs::path(account_home()));
}

TEST_F(HomeFolder, UnsetHomeFallsBackToTheUserDatabase) {
  ::unsetenv("HOME");
  EXPECT_FALSE(home_from_environment());
  EXPECT_EQ(home_folder(), fs::path(account_home()));
}

class ChildPrograms : public HomeTest {};

// A normal exit fills code; a child ended by a signal has no code and reports the signal instead.
// Here $$ is the shell's own process, so it sends itself SIGTERM.
TEST_F(ChildPrograms, RunAndWaitReportsExitCodeAndSignal) {
  EXPECT_EQ(run_and_wait("sh", {"-c", "exit 7"}).value().code, 7);
  const auto killed = run_and_wait("sh", {"-c", "kill -TERM $$"}).value();
  EXPECT_FALSE(killed.code);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST_F(ChildPrograms, ArgumentsArriveUnchangedWithoutAShell) {
  const fs::path out = home.path() / "args";
  // Spaces, separators, command substitution, backticks, quotes, a newline and a glob: any of
  // these would be split or run if a shell parsed the arguments.
  const std::string tricky = "a b;$(touch pwned)`x`'\"\n*";
  // With sh -c, the argument after the script becomes $0 (the output path) and the rest are $@.
  // printf writes each one followed by "|", so tricky and the empty argument give tricky + "||",
  // which shows the empty argument arrives as its own.
  const auto status =
      run_and_wait("sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), tricky, ""});
  ASSERT_TRUE(status);
  EXPECT_EQ(read_text(out), tricky + "||");
}

// Failing to start is reported as the system error, from both the detached and the waited-for
// runs.
TEST_F(ChildPrograms, MissingProgramCannotBeStarted) {
  EXPECT_EQ(spawn_detached("tessarine-no-such-program", {}).error(),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(run_and_wait("tessarine-no-such-program", {}).error(),
            std::errc::no_such_file_or_directory);
}

TEST_F(ChildPrograms, DetachedChildRunsWithoutBeingWaitedFor) {
  const fs::path marker = home.path() / "marker";
  const auto started = std::chrono::steady_clock::now();
  // The child sleeps 0.3 s before writing, so a missing marker right after the return shows
  // spawn_detached did not wait for it.
  ASSERT_TRUE(spawn_detached("sh", {"-c", "sleep 0.3; echo done > \"$0\"", marker.string()}));
  // Returning before the child ends is the point; the marker comes later.
  EXPECT_FALSE(fs::exists(marker));
  // Poll every 20 ms for up to 10 s.
  while (!fs::exists(marker) && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The redirection creates the file before echo writes to it, so this short pause lets the
  // content arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_text(marker), "done\n");
}

TEST(Digest, MatchesKnownSha256Values) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // The length-1 string_view makes the zero byte part of the input rather than an end marker.
  EXPECT_EQ(sha256_hex(std::string_view("\0", 1)),
            "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

}  // namespace
}  // namespace tessarine
