// The system keyring backend against a real Secret Service. Run these through
// scripts/with-keyring, which gives them a throwaway unlocked keyring on a
// private session bus; without one they skip.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "keyring/keyring.hpp"
#include "launcher/canvas.hpp"
#include "launcher/settings.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

// Several test processes may share one keyring at once: every address is
// this process's own.
std::string unique_address(std::string_view label) {
  return "https://" + std::string(label) + "-" + std::to_string(::getpid()) + ".instructure.com";
}

// What an outside program (the engine) finds by the item's attributes.
std::optional<std::string> lookup_with_secret_tool(const std::string& address) {
  if (std::system("command -v secret-tool >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "secret-tool lookup application app.tessarine.launcher canvas_url '" +
                              address + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 256> buffer{};
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.append(buffer.data(), got);
  ::pclose(pipe);
  return out;
}

class SystemKeyringTest : public testing::HomeTest {
 protected:
  void SetUp() override {
    const std::string probe = unique_address("probe");
    if (auto answer = keyring->has_canvas_token(probe); !answer) {
      GTEST_SKIP() << "No Secret Service answers in this session (" << answer.error().reason
                   << "); run through scripts/with-keyring to test the keyring.";
    }
    // A Secret Service whose keyring is locked, or that has none, can't keep items.
    if (auto stored = keyring->store_canvas_token(probe, "probe"); !stored) {
      GTEST_SKIP() << "The Secret Service of this session can't keep items ("
                   << stored.error().reason
                   << "); run through scripts/with-keyring to test the keyring.";
    }
    (void)keyring->remove_canvas_token(probe);
  }

  std::shared_ptr<Keyring> keyring = system_keyring();
};

TEST_F(SystemKeyringTest, StoresReadsReplacesAndRemovesATokenPerAddress) {
  const std::string one = unique_address("one");
  const std::string two = unique_address("two");

  ASSERT_TRUE(keyring->store_canvas_token(one, "tok-1 ünï").has_value());
  EXPECT_EQ(keyring->has_canvas_token(one).value_or(false), true);
  EXPECT_EQ(keyring->has_canvas_token(two).value_or(true), false);
  EXPECT_EQ(keyring->read_canvas_token(one).value_or(""), "tok-1 ünï");
  EXPECT_EQ(keyring->read_canvas_token(two).value_or("?"), "");

  ASSERT_TRUE(keyring->store_canvas_token(one, "tok-2").has_value());
  EXPECT_EQ(keyring->read_canvas_token(one).value_or(""), "tok-2");

  ASSERT_TRUE(keyring->remove_canvas_token(one).has_value());
  EXPECT_EQ(keyring->has_canvas_token(one).value_or(true), false);
  EXPECT_EQ(keyring->read_canvas_token(one).value_or("?"), "");
  EXPECT_TRUE(keyring->remove_canvas_token(one).has_value());  // nothing left to remove
}

TEST_F(SystemKeyringTest, OutsideProgramsFindTheTokenByTheLauncherAndTheAddress) {
  const std::string address = unique_address("outside");
  ASSERT_TRUE(keyring->store_canvas_token(address, "tok-outside").has_value());

  const auto found = lookup_with_secret_tool(address);
  if (!found) GTEST_SKIP() << "secret-tool isn't installed";
  EXPECT_EQ(*found, "tok-outside");
  (void)keyring->remove_canvas_token(address);
}

TEST_F(SystemKeyringTest, SavedCanvasSettingsKeepTheTokenOnlyInTheKeyring) {
  Context context = testing::test_context();
  context.keyring = keyring;
  const fs::path vault = testing::make_folder(home.path() / "Vault");
  ASSERT_TRUE(
      save_config(LauncherConfig{.vaultPath = vault.string(), .vaultName = "Vault"}).has_value());
  const std::string address = unique_address("settings");

  ASSERT_TRUE(save_canvas(context, address, "tok-settings", "School").has_value());

  const fs::path file = home.settings_folder() / "engine-data" / "canvas_config.json";
  EXPECT_EQ(read_text(file).find("tok-settings"), std::string::npos);
  EXPECT_FALSE(parse_json(read_text(file)).value_or(Json::object()).contains("token"));
  EXPECT_EQ(keyring->read_canvas_token(address).value_or(""), "tok-settings");
  const auto status = canvas_status(context);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ((*status)["hasToken"], true);
  EXPECT_EQ((*status)["configured"], true);

  (void)keyring->remove_canvas_token(address);
  EXPECT_EQ((*canvas_status(context))["hasToken"], false);
}

// A session bus that isn't there: the keyring fails at once and the token
// falls back to a file readable by the user alone. The number says which
// check failed; 0 when all held.
int check_without_a_session_bus() {
  testing::TempHome home;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessarine-test-bus", 1);
  auto keyring = system_keyring();
  const std::string address = unique_address("absent");
  if (keyring->has_canvas_token(address)) return 10;
  if (keyring->store_canvas_token(address, "tok")) return 11;

  Context context = testing::test_context();
  context.keyring = keyring;
  const fs::path vault = testing::make_folder(home.path() / "Vault");
  if (!save_config(LauncherConfig{.vaultPath = vault.string(), .vaultName = "Vault"})) return 12;
  if (!save_canvas(context, address, "tok-file", "School")) return 13;

  const fs::path folder = home.settings_folder() / "engine-data";
  const fs::path file = folder / "canvas_config.json";
  struct stat file_info {};
  struct stat folder_info {};
  if (::stat(file.c_str(), &file_info) != 0 || (file_info.st_mode & 0777) != 0600) return 14;
  if (::stat(folder.c_str(), &folder_info) != 0 || (folder_info.st_mode & 0777) != 0700) return 15;
  if (parse_json(read_text(file)).value_or(Json::object()).value("token", "") != "tok-file")
    return 16;
  const auto status = canvas_status(context);
  if (!status || (*status)["hasToken"] != true) return 17;
  return 0;
}

// In a child process, so that no bus connection this process made earlier is
// reused.
TEST(NoSecretServiceTest, KeyringFailsAndSettingsFallBackToAClosedFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(check_without_a_session_bus()), ::testing::ExitedWithCode(0), "");
}

// The hourly sync's read: the same token, found without any prompt; an
// address with no item reads as empty, not as a fault.
TEST_F(SystemKeyringTest, TheReadThatNeverPromptsFindsTheStoredToken) {
  const std::string address = unique_address("quiet");
  ASSERT_TRUE(keyring->store_canvas_token(address, "tok-quiet \xC3\xBC").has_value());
  EXPECT_EQ(keyring->read_canvas_token_without_prompt(address).value_or("?"), "tok-quiet \xC3\xBC");
  EXPECT_EQ(keyring->read_canvas_token_without_prompt(unique_address("none")).value_or("?"), "");
  ASSERT_TRUE(keyring->remove_canvas_token(address).has_value());
  EXPECT_EQ(keyring->read_canvas_token_without_prompt(address).value_or("?"), "");
}

}  // namespace
}  // namespace tessarine
