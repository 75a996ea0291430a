/*
 * Reads and writes the launcher's own config.json in the settings folder, and builds the settings
 * report from it. find_settings_folder resolves the folder and creates it on every call;
 * load_config and save_config both start from it. Reading is forgiving: a missing, unreadable,
 * non-UTF-8 or malformed file gives a record with both members absent, and only a folder failure
 * comes back as an error. Writing goes through config_file_text and write_atomic. get_state joins
 * the loaded record with the plugin bundle and service address from context.carried.
 */
#include "launcher/settings.hpp"

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "contract/engine_contract.hpp"
#include "launcher/bundle.hpp"
#include "launcher/service.hpp"

namespace tessarine {
namespace {

constexpr std::string_view kConfigFile = "config.json";

// An absent value is written as JSON null rather than left out, so both keys always appear in the
// saved file and in the report.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A member must be a string or null; a missing member reads as null too.
// Anything else spoils the whole record.
bool read_member(const Json& object, std::string_view key, std::optional<std::string>& out) {
  const auto member = object.find(key);
  // Leaving out untouched keeps it absent, since parse_config_text passes a fresh record.
  if (member == object.end() || member->is_null()) return true;
  if (!member->is_string()) return false;
  out = member->get_ref<const std::string&>();
  return true;
}

}  // namespace

Result<std::filesystem::path> find_settings_folder() {
  const auto found = contract::settings_folder_path();
  if (!found) return fail("Couldn't find the settings folder: unknown path");
  const std::filesystem::path& folder = *found;
  TRY(create_folders_or_fail(folder));
  return folder;
}

std::string config_file_text(const LauncherConfig& config) {
  Json object = Json::object();
  object["vaultPath"] = optional_text(config.vaultPath);
  object["vaultName"] = optional_text(config.vaultName);
  return to_pretty_json(object);
}

LauncherConfig parse_config_text(std::string_view text) {
  // A repeated record member is an error; members the record doesn't read
  // are ignored, repeated or not.
  const auto parsed = parse_json(skip_byte_order_marks(text),
                                 JsonRules{.unique_top_level_members = {"vaultPath", "vaultName"}});
  // Text that fails to parse, including a repeated "vaultPath", or a top value that is not an
  // object, such as an array, gives the empty record.
  if (!parsed || !parsed->is_object()) return {};
  LauncherConfig config;
  // With {"vaultPath":"/v","vaultName":7}, the path is read first, but the whole record is dropped
  // and both members come back absent.
  if (!read_member(*parsed, "vaultPath", config.vaultPath) ||
      !read_member(*parsed, "vaultName", config.vaultName)) {
    return {};
  }
  return config;
}

Result<LauncherConfig> load_config() {
  const auto folder = TRY(find_settings_folder());
  const auto bytes = read_file(folder / kConfigFile, kMaxSettingsFileBytes);
  // A file that can't be read or isn't UTF-8 counts as no file, not as an error.
  if (!bytes || !is_valid_utf8(*bytes)) return LauncherConfig{};
  return parse_config_text(*bytes);
}

Result<void> save_config(const LauncherConfig& config) {
  const auto folder = TRY(find_settings_folder());
  return write_atomic(folder / kConfigFile, config_file_text(config));
}

Result<Json> get_state(const Context& context) {
  const auto config = TRY(load_config());
  // The folder is looked up again, and created again if missing, because load_config does not hand
  // it back.
  const auto folder = TRY(find_settings_folder());
  const PluginBundle bundle = load_plugin_bundle(context.carried, folder);
  Json report = Json::object();
  report["vaultPath"] = optional_text(config.vaultPath);
  report["vaultName"] = optional_text(config.vaultName);
  report["pluginVersion"] = bundle.version;
  report["apiBase"] = service_base_address(context.carried);
  return report;
}

}  // namespace tessarine
