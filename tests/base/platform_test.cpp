// Platform facts and the home folder.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/platform.hpp"
#include "support/temp_home.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::read_text;

// Both tables are checked on any host, since platform_facts takes the Os as an argument; only the
// current_os check is limited to Linux builds, where the running system is known.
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

// Reads the home folder from the user database for the real user id, and gives an empty string
// when there is no entry or no pw_dir. The fallback tests compare home_folder against this same
// source.
std::string account_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The fixture's home.path() is what HOME is expected to hold when a test starts, as the first test
// checks; the other tests clear or unset HOME themselves.
class HomeFolder : public HomeTest {};

TEST_F(HomeFolder, HomeWinsWhenSetAndNotEmpty) {
  EXPECT_EQ(home_from_environment(), home.path());
  EXPECT_EQ(home_folder(), home.path());
}

TEST_F(HomeFolder, EmptyHomeFallsBackToTheUserDatabase) {
  ::setenv("HOME", "", 1);
  EXPECT_FALSE(home_from_environment());
  // An assertion, so an account with no database home stops the test here instead of comparing
  // against an empty path.
  ASSERT_FALSE(account_home().empty());
  EXPECT_EQ(home_folder(), fs::path(account_home()));
}

TEST_F(HomeFolder, UnsetHomeFallsBackToTheUserDatabase) {
  ::unsetenv("HOME");
  EXPECT_FALSE(home_from_environment());
  EXPECT_EQ(home_folder(), fs::path(account_home()));
}

}  // namespace
}  // namespace tessarine
