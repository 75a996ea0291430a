#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "contract/canvas_config_rules.hpp"
#include "contract/class_choice.hpp"
#include "contract/engine_contract.hpp"
#include "contract/seen_classes.hpp"
#include "keyring/keyring.hpp"
#include "launcher/canvas.hpp"
#include "launcher/settings.hpp"

namespace tessarine {
namespace {

constexpr std::string_view kHttps = "https://";

std::string system_error_text() {
  return error_text(last_system_error());
}

// Where the token of this save will be kept.
struct TokenPlan {
  std::string token;          // to store now; empty when nothing needs storing
  bool already_kept = false;  // the keyring holds it for this very address
};

// Step 4: the typed token, else the one stored before: "token" in the file
// first (written there when no keyring answered, or by an earlier build, so it
// is the newest), then the keyring's. A token kept for another address moves
// with the address, as the file's "token" always has.
std::optional<TokenPlan> plan_token(Keyring* keyring, const std::string& typed,
                                    const std::string& address, const Json& config) {
  if (!typed.empty()) return TokenPlan{.token = typed};
  if (auto in_file = string_member(config, contract::kTokenKey); !in_file.empty()) {
    return TokenPlan{.token = std::move(in_file)};
  }
  const std::string stored_address = string_member(config, contract::kCanvasUrlKey);
  if (keyring == nullptr || stored_address.empty()) return std::nullopt;
  if (stored_address == address) {
    if (keyring->has_canvas_token(address).value_or(false))
      return TokenPlan{.token = {}, .already_kept = true};
    return std::nullopt;
  }
  auto kept = keyring->read_canvas_token(stored_address);
  if (!kept || kept->empty()) return std::nullopt;
  return TokenPlan{.token = std::move(*kept)};
}

// The classes the engine saw at its last sync; nothing before it wrote any.
std::optional<std::vector<contract::SeenClass>> seen_classes(const fs::path& folder) {
  const auto text = read_file(folder / contract::kSeenClassesFile, kMaxSettingsFileBytes);
  if (!text) return std::nullopt;
  return contract::read_seen_classes(*text);
}

Json classes_json(const std::optional<std::vector<contract::SeenClass>>& seen, const Json& config) {
  if (!seen) return Json(nullptr);
  const contract::ClassChoice choice = contract::read_class_choice(config);
  Json list = Json::array();
  for (const auto& seen_class : *seen) {
    Json entry = Json::object();
    entry["id"] = seen_class.id;
    entry["name"] = seen_class.name;
    entry["term"] = seen_class.term;
    entry["concluded"] = seen_class.concluded;
    entry["on"] = contract::class_is_on(choice, seen_class.id, seen_class.concluded);
    list.push_back(std::move(entry));
  }
  return list;
}

// The page's switches, id to on, applied to the stored choice. Only classes
// of the engine's list count: a switch is read the way that list shows it.
void apply_switches(Json& config, const Json& switches, const fs::path& folder) {
  if (!switches.is_object() || switches.empty()) return;
  const auto seen = seen_classes(folder);
  if (!seen) return;
  contract::ClassChoice choice = contract::read_class_choice(config);
  for (const auto& [key, on] : switches.items()) {
    const auto id = contract::class_id_of(Json(key));
    if (!id || !on.is_boolean()) continue;
    const auto found = std::ranges::find(*seen, *id, &contract::SeenClass::id);
    if (found == seen->end()) continue;
    contract::choose_class(choice, *id, found->concluded, on.get<bool>());
  }
  contract::write_class_choice(config, choice);
}

}  // namespace

Result<fs::path> engine_data_folder() {
  auto settings = TRY(find_settings_folder());
  const fs::path folder = settings / contract::kEngineDataFolder;
  TRY(create_folders_or_fail(folder));
  return folder;
}

Json read_canvas_config(const fs::path& file) {
  const auto text = read_file(file, kMaxSettingsFileBytes);
  if (!text) return Json::object();
  auto parsed = parse_json_lenient(*text);
  // One that would grow past what is read back when rewritten counts as malformed.
  if (!parsed || !parsed->is_object() || pretty_json_size_bound(*parsed) > kMaxReadBytes) {
    return Json::object();
  }
  return std::move(*parsed);
}

Result<Json> canvas_status(const Context& context) {
  auto folder = TRY(engine_data_folder());
  const Json config = read_canvas_config(folder / contract::kCanvasConfigFile);
  const std::string canvas_url = string_member(config, contract::kCanvasUrlKey);
  const std::string term_folder = string_member(config, contract::kTermFolderKey);

  bool has_token = !string_member(config, contract::kTokenKey).empty();
  if (!has_token && context.keyring && !canvas_url.empty()) {
    has_token = context.keyring->has_canvas_token(canvas_url).value_or(false);
  }

  Json status = Json::object();
  status["configured"] = has_token && canvas_url.starts_with(kHttps);
  status["canvasUrl"] = canvas_url;
  status["hasToken"] = has_token;
  status["termFolder"] =
      term_folder.empty() ? std::string(contract::kDefaultTermFolder) : term_folder;
  status["lastLine"] = last_sync_line();
  status["classes"] = classes_json(seen_classes(folder), config);
  return status;
}

Result<void> save_canvas(const Context& context, std::string_view canvas_url,
                         std::string_view token, std::string_view term_folder,
                         const Json& classes) {
  auto launcher = TRY(load_config());
  if (!launcher.vaultPath) return fail("Choose your vault first.");

  auto folder = TRY(engine_data_folder());
  const fs::path file = folder / contract::kCanvasConfigFile;
  Json config = read_canvas_config(file);
  const std::string stored_address = string_member(config, contract::kCanvasUrlKey);

  const auto address = contract::clean_canvas_url(canvas_url);
  if (!address)
    return fail("The Canvas address should look like https://yourschool.instructure.com");

  Keyring* keyring = context.keyring.get();
  const auto plan = plan_token(keyring, std::string(trim_unicode(token)), *address, config);
  if (!plan) {
    return fail("Paste your Canvas access token. In Canvas: Account, Settings, New Access Token.");
  }

  const auto term_folder_cleaned = contract::clean_term_folder(term_folder);
  if (!term_folder_cleaned) {
    return fail("Give the folder for your classes a simple name, like School or School/Fall.");
  }
  if (!classes.is_null() && !classes.is_object()) {
    return fail(
        "Couldn't save your choice of classes; open the Canvas screen again and try once more.");
  }

  config[contract::kCanvasUrlKey] = *address;
  bool in_keyring = plan->already_kept;
  if (!plan->token.empty() && keyring != nullptr) {
    in_keyring = keyring->store_canvas_token(*address, plan->token).has_value();
  }
  const bool in_file = !in_keyring;
  if (in_file) {
    config[contract::kTokenKey] = plan->token;
  } else {
    config.erase(contract::kTokenKey);
  }
  config[contract::kVaultKey] = *launcher.vaultPath;
  config[contract::kTermFolderKey] = *term_folder_cleaned;
  apply_switches(config, classes, folder);

  // A token in the file is readable by the user alone: the folder is closed
  // before the file is written, so not even the temporary copy is exposed.
  if (in_file && ::chmod(folder.c_str(), 0700) != 0) {
    return fail("Couldn't write " + file.string() + ": " + system_error_text());
  }
  TRY(write_atomic(file, to_pretty_json(config)));
  // The closed folder already keeps others out, so a failure here exposes nothing.
  if (in_file) (void)::chmod(file.c_str(), 0600);

  // One token per launcher: the address it was kept for before is forgotten.
  if (in_keyring && !stored_address.empty() && stored_address != *address) {
    (void)keyring->remove_canvas_token(stored_address);
  }
  return {};
}

}  // namespace tessarine
