/*
 * Installs the plugin into an Obsidian vault. The bundle's three files, and a data.json holding
 * the service address, go into the vault's plugin folder, and the plugin's id is added to the
 * vault's community-plugins.json. install_plugin takes the vault's lock and picks the bundle. It
 * then runs apply_plugin_to_vault with a callback that sends install-progress events. Last, it
 * saves the vault's path and name in the launcher's config. An unusual plugin list is left
 * untouched and reported as a warning rather than a failure.
 */
#include "launcher/installer.hpp"

#include <thread>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "launcher/service.hpp"
#include "launcher/settings.hpp"
#include "launcher/vaults.hpp"

namespace tessarine {
namespace {

constexpr std::string_view kPluginId = "tessarine";
constexpr std::string_view kProgressEvent = "install-progress";

constexpr std::string_view kUnusualPluginList =
    "community-plugins.json in this vault looks unusual, so it was left alone. In Obsidian open "
    "Settings, then Community plugins, and switch Tessarine on yourself.";

// An empty sink turns reporting into a no-op, so apply_plugin_to_vault can run without one.
void report(const ProgressSink& progress, std::uint8_t percent, std::string_view label) {
  if (progress) progress(percent, label);
}

// True when the value, written back indented, stays within what the launcher
// would read again; a file that would grow past it counts as malformed.
bool fits_when_rewritten(const Json& value) {
  return pretty_json_size_bound(value) <= kMaxReadBytes;
}

// Any failure to read data.json, or anything but an object in it, starts the
// settings afresh.
Json existing_plugin_settings(const fs::path& data_json) {
  const auto text = read_file(data_json, kMaxSettingsFileBytes);
  if (!text) return Json::object();
  auto parsed = parse_json_lenient(*text);
  if (!parsed || !parsed->is_object() || !fits_when_rewritten(*parsed)) return Json::object();
  return std::move(*parsed);
}

bool lists_plugin(const Json& plugins) {
  // Only string elements are compared, so ["a", 3, "tessarine"] counts as listed while [{"id":
  // "tessarine"}] does not.
  for (const auto& element : plugins) {
    if (element.is_string() && element.get_ref<const std::string&>() == kPluginId) return true;
  }
  return false;
}

}  // namespace

Json to_json(const InstallProgress& progress) {
  Json json = Json::object();
  json["percent"] = static_cast<unsigned>(progress.percent);
  json["label"] = progress.label;
  return json;
}

Json to_json(const InstallResult& result) {
  Json json = Json::object();
  json["vaultName"] = result.vaultName;
  json["pluginDir"] = result.pluginDir;
  json["version"] = result.version;
  json["registered"] = result.registered;
  // A missing warning is sent as null, so the page always finds the key.
  json["warning"] = result.warning ? Json(*result.warning) : Json(nullptr);
  return json;
}

Result<std::optional<std::string>> apply_plugin_to_vault(const std::string& vault,
                                                         const PluginBundle& bundle,
                                                         std::string_view service_base,
                                                         const ProgressSink& progress) {
  // Progress runs 5, 15, 30, 45, 60, 90, 100; data.json is written between 60 and 90 with no step
  // of its own.
  report(progress, 5, "Checking the vault folder");
  if (!is_folder(vault)) return fail(vault + " isn't a folder that exists on this computer.");
  // styles_css may be empty and is still written; only a missing script or manifest counts as
  // damage.
  if (bundle.main_js.empty() || bundle.manifest_json.empty()) {
    return fail("This copy of Tessarine is damaged. Download it again.");
  }

  const fs::path folder = plugin_folder(vault);
  report(progress, 15, "Creating the plugin folder");
  TRY(create_folders_or_fail(folder));

  report(progress, 30, "Writing main.js");
  TRY(write_atomic(folder / "main.js", bundle.main_js));
  report(progress, 45, "Writing manifest.json");
  TRY(write_atomic(folder / "manifest.json", bundle.manifest_json));
  report(progress, 60, "Writing styles.css");
  TRY(write_atomic(folder / "styles.css", bundle.styles_css));
  TRY(write_plugin_settings(folder / "data.json", service_base));

  report(progress, 90, "Switching the plugin on");
  auto warning = TRY(switch_plugin_on(fs::path(vault) / ".obsidian" / "community-plugins.json"));

  report(progress, 100, "Done");
  return warning;
}

void emit_install_progress(const Context& context, std::uint8_t percent, std::string_view label) {
  if (context.emit) {
    // A page that can't take the event must not stop the install.
    try {
      context.emit(kProgressEvent,
                   to_json(InstallProgress{.percent = percent, .label = std::string(label)}));
    } catch (...) {
    }
  }
  // The pause runs even when there is no sink; a zero or negative progress_pause skips it.
  if (context.progress_pause.count() > 0) std::this_thread::sleep_for(context.progress_pause);
}

Result<void> write_plugin_settings(const fs::path& data_json, std::string_view service_base) {
  // Members already in data.json are kept and only apiBase is set, so the plugin's own options
  // survive a reinstall.
  Json settings = existing_plugin_settings(data_json);
  // operator[] keeps an existing member where it stands and appends a new one.
  settings["apiBase"] = std::string(service_base);
  return write_atomic(data_json, to_pretty_json(settings));
}

Result<std::optional<std::string>> switch_plugin_on(const fs::path& community_plugins) {
  Json plugins = Json::array();

  std::error_code status_error;
  // The error_code overload doesn't throw; a path whose status can't be read is treated as absent,
  // and a new list is written over it.
  const auto status = fs::status(community_plugins, status_error);
  if (!status_error && fs::exists(status)) {
    const auto bytes = read_file(community_plugins, kMaxSettingsFileBytes);
    if (!bytes) {
      return fail("Couldn't read " + community_plugins.string() + ": " + error_text(bytes.error()));
    }
    if (!is_valid_utf8(*bytes)) {
      return fail("Couldn't read " + community_plugins.string() + ": " +
                  error_text(std::make_error_code(std::errc::illegal_byte_sequence)));
    }
    // Byte order marks and surrounding Unicode space are removed first, so a file holding only
    // whitespace counts as empty and gets a fresh list.
    const std::string_view text = trim_unicode(skip_byte_order_marks(*bytes));
    if (!text.empty()) {
      auto parsed = parse_json(text);
      if (!parsed || !parsed->is_array() || !fits_when_rewritten(*parsed)) {
        return std::string(kUnusualPluginList);
      }
      // Already listed: nothing is written and no warning is given, so repeated installs never add
      // the id twice.
      if (lists_plugin(*parsed)) return std::nullopt;
      plugins = std::move(*parsed);
    }
  }

  // Example: ["calendar"] becomes ["calendar", "tessarine"], and an absent or empty file becomes
  // ["tessarine"].
  plugins.push_back(std::string(kPluginId));
  TRY(write_atomic(community_plugins, to_pretty_json(plugins)));
  return std::nullopt;
}

FileHandle lock_vault(const std::string& vault) {
  return lock_folder(vault, LockMode::exclusive);
}

Result<InstallResult> install_plugin(const Context& context, std::string_view vault_path) {
  // The config is loaded before anything is written, so a config that can't be loaded stops the
  // install before the vault is touched.
  auto config = TRY(load_config());

  // Trimmed once; the same string is used for the lock, the install and the vault lookup.
  const std::string vault(trim_unicode(vault_path));
  const auto settings_folder = TRY(find_settings_folder());

  // The bundle is chosen under the vault's lock: an update that stores a newer
  // release meanwhile applies it after this install, never before it.
  const FileHandle vault_lock = lock_vault(vault);
  const PluginBundle bundle = load_plugin_bundle(context.carried, settings_folder);
  const std::string service_base = service_base_address(context.carried);

  auto warning = TRY(apply_plugin_to_vault(
      vault, bundle, service_base, [&context](std::uint8_t percent, std::string_view label) {
        emit_install_progress(context, percent, label);
      }));

  auto info = TRY(vault_info_for_folder(vault));

  // The saved config takes the looked-up path and name rather than the trimmed input.
  config.vaultPath = info.path;
  config.vaultName = info.name;
  TRY(save_config(config));

  return InstallResult{
      .vaultName = info.name,
      .pluginDir = plugin_folder(vault).string(),
      .version = bundle.version,
      .registered = info.registered,
      .warning = std::move(warning),
  };
}

}  // namespace tessarine
