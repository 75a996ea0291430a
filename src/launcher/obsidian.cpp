#include "base/files.hpp"
#include "base/platform.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "launcher/settings.hpp"
#include "launcher/vaults.hpp"

namespace tessarine {

Result<void> open_with_system(const std::string& url) {
  const std::string opener(current_platform().url_opener);
  if (auto started = spawn_detached(opener, {url}); !started) {
    return fail("Couldn't start " + opener + ": " + error_text(started.error()));
  }
  return {};
}

Result<bool> launch_obsidian() {
  const auto config = TRY(load_config());
  if (!config.vaultPath || !config.vaultName) return fail("Install into a vault first.");
  const auto info = vault_info_for_folder(*config.vaultPath);
  // A vault that can't be looked up counts as unregistered, so Obsidian is sent to its vault
  // chooser instead.
  const bool registered = info && info->registered;
  // The saved name, not one worked out again: it is what Obsidian was told.
  const std::string url = registered ? "obsidian://open?vault=" + percent_encode(*config.vaultName)
                                     : std::string("obsidian://choose-vault");
  // Only a failure to start the opener lands here; what the opener does afterwards isn't checked.
  if (!open_with_system(url)) {
    return fail(
        "Obsidian doesn't seem to be installed. Get it free from obsidian.md, then try again.");
  }
  return registered;
}

}  // namespace tessarine
