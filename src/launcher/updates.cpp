#include "launcher/updates.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "launcher/bundle.hpp"
#include "launcher/installer.hpp"
#include "launcher/service.hpp"
#include "launcher/settings.hpp"
#include "launcher/vaults.hpp"

namespace tessarine {

namespace {

// Both a downloaded file and the release answer must fit in this; a body
// that passes it is cut off as soon as it does.
constexpr std::size_t kMaxFileBytes = kMaxPluginFileBytes;

constexpr std::array<std::string_view, 3> kReleaseFiles = {"main.js", "manifest.json",
                                                           "styles.css"};

constexpr std::string_view kUnreadableRelease =
    "The server sent an answer the launcher couldn't read. Try again in a moment.";
constexpr std::string_view kUntrusted =
    "The update points to a server the launcher doesn't trust, so it was skipped.";
constexpr std::string_view kUnexpectedSize =
    "The update file has an unexpected size, so it was skipped.";
constexpr std::string_view kNotTessarine =
    "The downloaded update doesn't look like Tessarine, so it was skipped.";

bool is_object_of_strings(const Json& value) {
  if (!value.is_object()) return false;
  for (const auto& [name, member] : value.items()) {
    if (!member.is_string()) return false;
  }
  return true;
}

std::optional<std::string> string_member(const Json& object, std::string_view name) {
  const auto member = object.find(std::string(name));
  if (member == object.end()) return std::nullopt;
  return member->get<std::string>();
}

// True when the vault's three plugin files are not exactly the bundle's, as
// after an apply cut short by a kill or a full disk. A vault whose own manifest
// is a newer Tessarine release (put there by a newer launcher, say through a
// synced vault) is not taken back to an older one.
bool vault_needs_bundle(const fs::path& plugin_dir, const PluginBundle& bundle) {
  const auto main_js = read_file(plugin_dir / "main.js", kMaxPluginFileBytes);
  const auto manifest = read_file(plugin_dir / "manifest.json", kMaxPluginFileBytes);
  const auto styles = read_file(plugin_dir / "styles.css", kMaxPluginFileBytes);
  if (main_js == bundle.main_js && manifest == bundle.manifest_json &&
      styles == bundle.styles_css) {
    return false;
  }
  if (manifest && manifest_string_field(*manifest, "id") == "tessarine") {
    const auto version = manifest_string_field(*manifest, "version");
    if (version && is_newer_version(*version, bundle.version)) return false;
  }
  return true;
}

// When the check finds nothing newer: puts the current release back into the
// saved vault if the vault still holds the plugin but not exactly that
// release. True when it did.
Result<bool> repair_saved_vault(const Context& context, const fs::path& settings_folder,
                                const std::string& base) {
  const auto config = load_config();
  if (!config || !config->vaultPath) return false;
  const std::string& vault = *config->vaultPath;
  const FileHandle vault_lock = lock_vault(vault);
  const auto info = vault_info_for_folder(vault);
  if (!info || !info->pluginInstalled) return false;
  // Read again under the lock: the release an update stored meanwhile.
  const PluginBundle current = load_plugin_bundle(context.carried, settings_folder);
  if (!vault_needs_bundle(plugin_folder(vault), current)) return false;
  const ProgressSink silent = [](std::uint8_t, std::string_view) {};
  TRY(apply_plugin_to_vault(vault, current, base, silent));
  return true;
}

// The service's latest release; nothing when it has none (404). The
// connection is closed before any file is fetched.
Result<std::optional<Release>> fetch_release(const HttpSettings& http, const std::string& base) {
  auto client = TRY(build_service_client(http));
  auto response = service_get(std::move(client), base + "/api/plugin-release");
  if (!response) return fail(std::string(kNotAnsweredSentence));
  const long status = response->status();
  if (status == 404) return std::nullopt;
  if (status < 200 || status > 299) {
    return fail("The update server answered with an error (" + std::to_string(status) +
                "). Try again later.");
  }
  const auto body = response->read_body(kMaxFileBytes);
  if (!body) return fail(std::string(kUnreadableRelease));
  auto release = read_release(*body);
  if (!release) return fail(std::string(kUnreadableRelease));
  return release;
}

Result<std::string> download_release_file(const HttpSettings& http, const std::string& address,
                                          std::string_view name, const Json& sha256) {
  auto client = TRY(build_service_client(http));
  auto response = service_get(std::move(client), address);
  if (!response) return fail(std::string(kNotAnsweredSentence));
  const long status = response->status();
  if (status < 200 || status > 299) {
    return fail("Couldn't download the update (" + std::to_string(status) + ").");
  }
  auto body = response->read_body(kMaxFileBytes);
  if (!body) {
    if (body.error() == ServiceFailure::body_too_large) return fail(std::string(kUnexpectedSize));
    return fail(std::string(kNotAnsweredSentence));
  }
  if (body->empty() || body->size() > kMaxFileBytes) return fail(std::string(kUnexpectedSize));

  const auto expected = string_member(sha256, name);
  if (!expected) return fail("The update has no checksum for " + std::string(name) + ".");
  if (!equals_ignoring_ascii_case(sha256_hex(*body), *expected)) {
    return fail(std::string(name) + " didn't match its checksum, so the update was skipped.");
  }
  return std::move(*body);
}

}  // namespace

std::optional<Release> read_release(std::string_view body) {
  const auto document = parse_json(body, JsonRules{.unique_members = true});
  if (!document || !document->is_object()) return std::nullopt;
  const auto version = document->find("version");
  const auto files = document->find("files");
  if (version == document->end() || !version->is_string()) return std::nullopt;
  if (files == document->end() || !is_object_of_strings(*files)) return std::nullopt;
  Release release{version->get<std::string>(), *files, Json::object()};
  if (const auto sha256 = document->find("sha256"); sha256 != document->end()) {
    if (!is_object_of_strings(*sha256)) return std::nullopt;
    release.sha256 = *sha256;
  }
  return release;
}

Json to_json(const UpdateOutcome& outcome) {
  Json json = Json::object();
  json["currentVersion"] = outcome.currentVersion;
  json["latestVersion"] = outcome.latestVersion;
  json["updated"] = outcome.updated;
  json["appliedToVault"] = outcome.appliedToVault;
  return json;
}

Result<UpdateOutcome> check_updates(const Context& context) {
  const auto settings_folder = TRY(find_settings_folder());
  const PluginBundle current = load_plugin_bundle(context.carried, settings_folder);
  const std::string base = service_base_address(context.carried);

  const auto release = TRY(fetch_release(context.http, base));
  if (!release || !is_newer_version((release)->version, current.version)) {
    const auto repaired = TRY(repair_saved_vault(context, settings_folder, base));
    return UpdateOutcome{current.version, current.version, false, repaired};
  }
  const Release& latest = *release;

  // Nothing is written until every file has passed every check.
  std::array<std::string, kReleaseFiles.size()> contents;
  const std::string trusted_prefix = base + "/";
  for (std::size_t i = 0; i < kReleaseFiles.size(); ++i) {
    const std::string_view name = kReleaseFiles[i];
    const auto address = string_member(latest.files, name);
    if (!address) return fail("The update is missing " + std::string(name) + ".");
    if (base.empty() || !address->starts_with(trusted_prefix)) return fail(std::string(kUntrusted));
    auto file = TRY(download_release_file(context.http, *address, name, latest.sha256));
    contents[i] = std::move(file);
  }

  const std::string& manifest = contents[1];
  if (manifest_string_field(manifest, "id") != "tessarine" ||
      manifest_string_field(manifest, "version") != latest.version) {
    return fail(std::string(kNotTessarine));
  }

  const PluginBundle fresh{latest.version, std::move(contents[0]), std::move(contents[1]),
                           std::move(contents[2])};
  TRY(write_plugin_cache(settings_folder, fresh));

  const auto config = TRY(load_config());
  bool applied = false;
  if (config.vaultPath) {
    const FileHandle vault_lock = lock_vault(*config.vaultPath);
    const auto info = vault_info_for_folder(*config.vaultPath);
    if (info && info->pluginInstalled) {
      const ProgressSink silent = [](std::uint8_t, std::string_view) {};
      TRY(apply_plugin_to_vault(*config.vaultPath, fresh, base, silent));
      applied = true;  // a warning from switching the plugin on is not shown here
    }
  }
  return UpdateOutcome{current.version, latest.version, true, applied};
}

}  // namespace tessarine
