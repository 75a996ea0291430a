/*
 * Builds the shared folder paths from the home folder and finds the Canvas token, looking first in
 * canvas_config.json and then in the keyring under the file's canvas_url.
 */
#include "contract/engine_contract.hpp"

#include "base/json.hpp"
#include "base/platform.hpp"
#include "keyring/keyring.hpp"

namespace tessarine::contract {

std::optional<std::filesystem::path> settings_folder_path() {
  const auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / current_platform().settings_root / kAppIdentifier;
}

std::optional<std::filesystem::path> engine_data_folder_path() {
  auto folder = settings_folder_path();
  if (!folder) return std::nullopt;
  return *folder / kEngineDataFolder;
}

TokenLookup find_canvas_token(const Json& canvas_config, Keyring* keyring, bool ask_to_unlock) {
  TokenLookup lookup;
  lookup.token = string_member(canvas_config, kTokenKey);
  // A token found in the file ends the search without touching the keyring.
  if (!lookup.token.empty()) return lookup;
  const std::string address = string_member(canvas_config, kCanvasUrlKey);
  // With no keyring or no address there is nothing to ask, and keyring_unavailable stays false.
  if (keyring == nullptr || address.empty()) return lookup;
  auto token = ask_to_unlock ? keyring->read_canvas_token(address)
                             : keyring->read_canvas_token_without_prompt(address);
  // A keyring fault, including a locked keyring when prompting is off, sets keyring_unavailable
  // and leaves the token empty; an empty answer is not a fault and leaves the flag false.
  if (!token) {
    lookup.keyring_unavailable = true;
    return lookup;
  }
  lookup.token = std::move(*token);
  return lookup;
}

}  // namespace tessarine::contract
