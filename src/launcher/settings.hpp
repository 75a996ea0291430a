// The launcher's settings folder and its own settings record, config.json.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "launcher/context.hpp"

namespace tessarine {

struct LauncherConfig {
  std::optional<std::string> vaultPath;
  std::optional<std::string> vaultName;
};

// HOME (or the user database) joined with the platform's settings root and
// the identifier; created with every missing parent on each call.
Result<std::filesystem::path> find_settings_folder();

// Both members absent when config.json is missing, unreadable or malformed.
Result<LauncherConfig> load_config();
Result<void> save_config(const LauncherConfig& config);

// The exact bytes save_config writes.
std::string config_file_text(const LauncherConfig& config);
// The record config.json text holds; both absent on any fault.
LauncherConfig parse_config_text(std::string_view text);

// The settings report of get_state: vaultPath, vaultName, pluginVersion, apiBase.
Result<Json> get_state(const Context& context);

}  // namespace tessarine
