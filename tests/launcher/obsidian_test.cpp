/*
 * Checks how launch_obsidian and open_with_system hand URLs to the platform's URL opener, using a
 * fake opener script that records each call it gets. SetUp makes the fixture's bin folder the
 * whole PATH and TearDown puts the old PATH back. A test runs install_fake_opener before
 * launching, saves settings with save_config, calls launch_obsidian, and then reads the recorded
 * calls with opened(). make_vault can also write Obsidian's registry so that the vault counts as
 * registered. A registered vault opens by its percent-encoded saved name and gives true; any other
 * saved vault opens the vault chooser and gives false.
 */
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.hpp"
#include "launcher/settings.hpp"
#include "launcher/vaults.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::HomeTest;
using testing::make_folder;
using testing::read_text;
using testing::write_text;

// Puts a folder alone on PATH for one test; the folder may hold a fake URL
// opener that records each call as one line: its argument count, then its
// first argument.
class LaunchObsidian : public HomeTest {
 protected:
  void SetUp() override {
    // getenv returns null when PATH is unset, so old_path_ is only filled when PATH exists.
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    bin_ = make_folder(home.path() / "bin");
    // The record file is not created here; opened() waits for it to appear, so a test that removes
    // it before each launch only sees that launch's calls.
    record_ = home.path() / "opened.txt";
    ::setenv("PATH", bin_.c_str(), 1);
  }
  // Restores PATH so that later tests find the real tools again.
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  void install_fake_opener() {
    // The script takes the platform's url_opener name, so the PATH lookup made by the launcher
    // finds this script in bin_.
    const fs::path opener = bin_ / std::string(current_platform().url_opener);
    write_text(opener,
               "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record_.string() + "'\n");
    // owner_all includes the execute bit, without which the script could not be run.
    fs::permissions(opener, fs::perms::owner_all);
  }

  // The lines recorded once the first call has arrived, with a short grace
  // period so that a second, unwanted call would show too.
  std::vector<std::string> opened() {
    // A 10-second cap makes a launch that never reaches the opener fail the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The extra 150 ms gives a second call, if there is one, time to append its line before the
    // file is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<std::string> lines;
    std::string text = read_text(record_);
    // Splits on '\n'; a trailing newline adds no empty line because at then equals text.size(),
    // e.g. "1|a\n" gives {"1|a"}, while text with no newline, such as "x", is taken whole through
    // the npos branch.
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  // The folder is home/vaults/<name>; a registered vault replaces the whole registry with the
  // single entry "id", so only the last vault registered is listed. dump() quotes and escapes the
  // path as JSON.
  fs::path make_vault(const std::string& name, bool registered) {
    const fs::path vault = make_folder(home.path() / "vaults" / name);
    if (registered) {
      write_text(home.registry_file(),
                 R"({"vaults": {"id": {"path": )" + Json(vault.string()).dump() + "}}}");
    }
    return vault;
  }

  // bin_ is the only PATH entry; record_ is where the fake opener writes its calls.
  fs::path bin_;
  fs::path record_;

 private:
  std::string old_path_;
};

TEST_F(LaunchObsidian, RegisteredVaultOpensByItsSavedNamePercentEncoded) {
  install_fake_opener();
  struct Case {
    std::string saved_name;
    std::string url;
  };
  // The URL carries the saved name percent-encoded: space becomes %20, '&' becomes %26, '/'
  // becomes %2F, and the UTF-8 bytes of é become %C3%A9, while '-', '.', '_' and '~' pass through
  // unchanged.
  const Case cases[] = {
      {"My Notes", "obsidian://open?vault=My%20Notes"},
      {"Caf\xC3\xA9 & co/2", "obsidian://open?vault=Caf%C3%A9%20%26%20co%2F2"},
      // The saved name is used even when the folder is called otherwise.
      {"Renamed-1._~", "obsidian://open?vault=Renamed-1._~"},
  };
  // One registered folder serves every case; only the saved name changes.
  const fs::path vault = make_vault("My Notes", true);
  for (const auto& c : cases) {
    // Clears the record so that opened() waits for this case's own call.
    fs::remove(record_);
    ASSERT_TRUE(save_config({.vaultPath = vault.string(), .vaultName = c.saved_name}));
    const auto registered = launch_obsidian();
    ASSERT_TRUE(registered) << registered.error().message;
    // true marks that the vault was found in the registry.
    EXPECT_TRUE(*registered);
    EXPECT_EQ(opened(), std::vector<std::string>{"1|" + c.url});
  }
}

TEST_F(LaunchObsidian, UnlistedOrDeletedVaultOpensTheVaultList) {
  install_fake_opener();
  const fs::path unlisted = make_vault("Loose", false);
  ASSERT_TRUE(save_config({.vaultPath = unlisted.string(), .vaultName = "Loose"}));
  // A vault that is not in the registry is not an error: the result is false and the vault chooser
  // opens.
  EXPECT_EQ(launch_obsidian(), false);
  EXPECT_EQ(opened(), std::vector<std::string>{"1|obsidian://choose-vault"});

  fs::remove(record_);
  const fs::path listed = make_vault("Listed", true);
  ASSERT_TRUE(save_config({.vaultPath = listed.string(), .vaultName = "Listed"}));
  // A registered vault whose folder was deleted falls back to the chooser in the same way.
  fs::remove_all(listed);
  EXPECT_EQ(launch_obsidian(), false);
  EXPECT_EQ(opened(), std::vector<std::string>{"1|obsidian://choose-vault"});
}

TEST_F(LaunchObsidian, NothingSavedFailsWithoutOpeningAnything) {
  install_fake_opener();
  // An empty config and configs missing either field all count as nothing saved.
  const std::vector<LauncherConfig> unsaved = {{},
                                               {.vaultPath = "/v", .vaultName = std::nullopt},
                                               {.vaultPath = std::nullopt, .vaultName = "v"}};
  for (const auto& config : unsaved) {
    ASSERT_TRUE(save_config(config));
    const auto launched = launch_obsidian();
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message, "Install into a vault first.");
  }
  // A vaultPath of the wrong JSON type also counts as unsaved.
  write_text(home.settings_folder() / "config.json", R"({"vaultPath": 3, "vaultName": "v"})");
  EXPECT_EQ(launch_obsidian().error().message, "Install into a vault first.");
  // So does having no config file at all.
  fs::remove(home.settings_folder() / "config.json");
  EXPECT_EQ(launch_obsidian().error().message, "Install into a vault first.");
  // A later call that does open shows it was the first.
  const fs::path vault = make_vault("V", false);
  ASSERT_TRUE(save_config({.vaultPath = vault.string(), .vaultName = "V"}));
  ASSERT_TRUE(launch_obsidian());
  EXPECT_EQ(opened().size(), 1u);
}

// No opener is installed, so the PATH lookup finds nothing in the empty bin folder, and that
// becomes the not-installed message.
TEST_F(LaunchObsidian, MissingOpenerSaysObsidianIsNotInstalled) {
  const fs::path vault = make_vault("My Notes", true);
  ASSERT_TRUE(save_config({.vaultPath = vault.string(), .vaultName = "My Notes"}));
  const auto launched = launch_obsidian();
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().message,
            "Obsidian doesn't seem to be installed. Get it free from obsidian.md, then try again.");
}

TEST_F(LaunchObsidian, SettingsThatCannotBeLoadedGiveTheirOwnMessage) {
  install_fake_opener();
  // A plain file at home/.local/share blocks creating the settings folder beneath it, so loading
  // the settings fails with the OS text "Not a directory".
  write_text(home.path() / ".local" / "share", "");
  const auto launched = launch_obsidian();
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().message,
            "Couldn't create " + home.settings_folder().string() + ": Not a directory");
}

TEST_F(LaunchObsidian, OpenerExitStatusDoesNotMatter) {
  const fs::path opener = bin_ / std::string(current_platform().url_opener);
  // This opener overwrites the record with a bare "x" and exits with status 3.
  write_text(opener, "#!/bin/sh\nprintf x > '" + record_.string() + "'\nexit 3\n");
  fs::permissions(opener, fs::perms::owner_all);
  const fs::path vault = make_vault("V", false);
  ASSERT_TRUE(save_config({.vaultPath = vault.string(), .vaultName = "V"}));
  // The result is the normal false for an unregistered vault, not an error, even though the opener
  // failed.
  EXPECT_EQ(launch_obsidian(), false);
  EXPECT_EQ(opened(), std::vector<std::string>{"x"});
}

TEST_F(LaunchObsidian, OpenWithSystemHandsOverTheTextAsOneArgument) {
  install_fake_opener();
  // The space and the ';' reach the opener unsplit and unquoted; the "1|" prefix proves there was
  // exactly one argument.
  ASSERT_TRUE(open_with_system("obsidian://open?vault=a b;c"));
  EXPECT_EQ(opened(), std::vector<std::string>{"1|obsidian://open?vault=a b;c"});
}

TEST_F(LaunchObsidian, SettingsAreNotChanged) {
  install_fake_opener();
  const fs::path vault = make_vault("V", true);
  ASSERT_TRUE(save_config({.vaultPath = vault.string(), .vaultName = "V"}));
  // Captures config.json byte for byte so the launch can be shown to leave it untouched.
  const std::string before = read_text(home.settings_folder() / "config.json");
  ASSERT_TRUE(launch_obsidian());
  EXPECT_EQ(read_text(home.settings_folder() / "config.json"), before);
}

}  // namespace
}  // namespace tessarine
