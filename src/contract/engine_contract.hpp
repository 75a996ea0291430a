// What the launcher and the engine must agree on byte for byte: where the
// engine keeps its files, what canvas_config.json holds, how a run reports
// its end, the command lines the launcher runs, and where the Canvas token is
// found. Both programs link this; neither spells these anywhere else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessarine {

class Keyring;

namespace contract {

// Inside the launcher's settings folder.
inline constexpr std::string_view kEngineDataFolder = "engine-data";
inline constexpr std::string_view kCanvasConfigFile = "canvas_config.json";
inline constexpr std::string_view kSyncLogFile = "canvas_sync.log";

// Members of canvas_config.json. The launcher writes them; the engine reads
// them. Members neither knows stay where they are.
inline constexpr std::string_view kCanvasUrlKey = "canvas_url";
inline constexpr std::string_view kVaultKey = "vault";
inline constexpr std::string_view kTermFolderKey = "term_folder";
// Only where no keyring answered when the token was saved.
inline constexpr std::string_view kTokenKey = "token";
// The classes folder inside the vault when "term_folder" is empty.
inline constexpr std::string_view kDefaultTermFolder = "School";

// A run's last log line starting with this is its failure, the rest of the
// line the sentence the student reads; any other last line is its summary.
inline constexpr std::string_view kProblemPrefix = "PROBLEM:";

// The engine's command lines: `canvas [--install-task|--uninstall-task]
// [--quiet]` and `brain VAULT`.
inline constexpr std::string_view kCanvasVerb = "canvas";
inline constexpr std::string_view kBrainVerb = "brain";
inline constexpr std::string_view kInstallTaskOption = "--install-task";
inline constexpr std::string_view kUninstallTaskOption = "--uninstall-task";
inline constexpr std::string_view kQuietOption = "--quiet";

// The home folder joined with the platform's settings root and the
// launcher's identifier; nothing when there is no home folder. Not created.
std::optional<std::filesystem::path> settings_folder_path();
// The settings folder's engine-data folder; nothing when there is no home
// folder. Not created.
std::optional<std::filesystem::path> engine_data_folder_path();

// The Canvas token the engine uses: a non-empty "token" in canvas_config.json
// first (kept there only when no keyring answered, so it is the newer one),
// else the keyring item the launcher stores for the file's "canvas_url" (see
// keyring.hpp). Empty when neither holds one. `ask_to_unlock` false never
// prompts the user: a locked keyring then counts as holding none.
struct TokenLookup {
  std::string token;
  bool keyring_unavailable = false;  // the keyring was asked and could not answer
};
TokenLookup find_canvas_token(const Json& canvas_config, Keyring* keyring, bool ask_to_unlock);

}  // namespace contract
}  // namespace tessarine
