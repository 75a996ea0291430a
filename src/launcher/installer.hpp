// Puts the plugin into a vault and switches it on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "base/result.hpp"
#include "launcher/bundle.hpp"
#include "launcher/context.hpp"

namespace tessarine {

struct InstallProgress {
  std::uint8_t percent = 0;
  std::string label;
};
Json to_json(const InstallProgress& progress);

struct InstallResult {
  std::string vaultName;
  std::string pluginDir;
  std::string version;
  bool registered = false;
  std::optional<std::string> warning;
};
Json to_json(const InstallResult& result);

using ProgressSink = std::function<void(std::uint8_t percent, std::string_view label)>;

// The install steps; succeeds with the warning switch_plugin_on gave, if any.
Result<std::optional<std::string>> apply_plugin_to_vault(const std::string& vault,
                                                         const PluginBundle& bundle,
                                                         std::string_view service_base,
                                                         const ProgressSink& progress);
// Sends "install-progress", then pauses the calling thread (context.progress_pause).
void emit_install_progress(const Context& context, std::uint8_t percent, std::string_view label);
Result<void> write_plugin_settings(const std::filesystem::path& data_json,
                                   std::string_view service_base);
Result<std::optional<std::string>> switch_plugin_on(const std::filesystem::path& community_plugins);

// Holds off every other install or update of the vault, in this process or
// another, until it goes: an advisory lock on the vault folder itself, so
// nothing is added to the vault for it. Empty (unlocked) when the folder can't
// be opened; the install then fails or succeeds on its own.
FileHandle lock_vault(const std::string& vault);

Result<InstallResult> install_plugin(const Context& context, std::string_view vault_path);

}  // namespace tessarine
