/*
 * Lists and inspects Obsidian vaults for the launcher. read_vault_registry reads the registry file
 * under HOME and hands it to parse_vault_registry. list_vaults keeps the entries whose path is an
 * existing folder, orders them and builds a VaultInfo for each. vault_info_for_folder matches one
 * folder against the registry by a normalised path key. build_vault_info is the shared last step:
 * it names the vault and checks whether the plugin's main.js is a regular file. Registry problems
 * give empty results rather than errors, and only a folder that doesn't exist fails.
 */
#include "launcher/vaults.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "launcher/vault_registry.hpp"

namespace tessarine {

Json to_json(const VaultInfo& info) {
  Json object = Json::object();
  object["name"] = info.name;
  object["path"] = info.path;
  object["open"] = info.open;
  object["registered"] = info.registered;
  object["pluginInstalled"] = info.pluginInstalled;
  return object;
}

std::vector<RegistryEntry> read_vault_registry() {
  // HOME only: Obsidian keeps its registry under the HOME it runs with, and an
  // empty HOME would otherwise send the lookup to the working folder.
  const auto home = home_from_environment();
  if (!home) return {};
  const auto bytes = read_file(*home / current_platform().obsidian_registry);
  if (!bytes) return {};
  return parse_vault_registry(*bytes);
}

std::string vault_path_key(std::string_view path) {
  std::string key(path);
  // "C:/V/" and "C:\V" both become the key "C:\V". The comparison stays case-sensitive.
  std::ranges::replace(key, '/', '\\');
  return std::string(strip_trailing(key, '\\'));
}

std::string vault_display_name(std::string_view path) {
  std::string_view rest = path;
  // This walks back over "." parts. For example, "/notes/work/./" goes to "/notes/work/." and then
  // to "work". A ".." part, or a path of only slashes, returns the path unchanged.
  for (;;) {
    rest = strip_trailing(rest, '/');
    if (rest.empty()) break;
    const auto slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last == "..") break;
    if (last != ".") return std::string(last);
    if (slash == std::string_view::npos) break;
    rest = rest.substr(0, slash);
  }
  return std::string(path);
}

std::filesystem::path plugin_folder(const std::filesystem::path& vault) {
  return vault / ".obsidian" / "plugins" / "tessarine";
}

namespace {

// plugin_folder(path) / "main.js" as text, without building paths: this
// runs once per listed vault.
std::string plugin_main_js(std::string_view vault) {
  constexpr std::string_view kTail = ".obsidian/plugins/tessarine/main.js";
  std::string text;
  text.reserve(vault.size() + 1 + kTail.size());
  text.append(vault);
  // Adds no second slash. An empty vault gives the relative ".obsidian/plugins/tessarine/main.js".
  if (!text.empty() && text.back() != '/') text.push_back('/');
  text.append(kTail);
  return text;
}

}  // namespace

VaultInfo build_vault_info(std::string_view path, bool open, bool registered) {
  return VaultInfo{
      .name = vault_display_name(path),
      .path = std::string(path),
      .open = open,
      .registered = registered,
      .pluginInstalled = is_regular_file_text(plugin_main_js(path)),
  };
}

Result<VaultInfo> vault_info_for_folder(std::string_view path) {
  if (!tessarine::is_folder(std::filesystem::path(path))) {
    return fail(std::string(path) + " isn't a folder that exists on this computer.");
  }
  const std::string key = vault_path_key(path);
  // The registry is read again on every call, and the first entry whose key matches supplies the
  // open flag.
  for (const auto& entry : read_vault_registry()) {
    if (vault_path_key(entry.path) == key) return build_vault_info(path, entry.open, true);
  }
  return build_vault_info(path, false, false);
}

std::vector<VaultInfo> list_vaults() {
  std::vector<RegistryEntry> entries = read_vault_registry();
  std::erase_if(entries, [](const RegistryEntry& entry) { return !is_folder_text(entry.path); });
  // Open vaults come first, then higher ts. Because the sort is stable, ties keep their file
  // order.
  std::ranges::stable_sort(entries, [](const RegistryEntry& a, const RegistryEntry& b) {
    if (a.open != b.open) return a.open;
    return a.ts > b.ts;
  });
  std::vector<VaultInfo> vaults;
  vaults.reserve(entries.size());
  for (const auto& entry : entries)
    vaults.push_back(build_vault_info(entry.path, entry.open, true));
  return vaults;
}

Result<VaultInfo> inspect_folder(std::string_view path) {
  // The path is checked as trim_unicode returns it, so surrounding whitespace trim_unicode removes
  // doesn't fail the folder test.
  return vault_info_for_folder(trim_unicode(path));
}

}  // namespace tessarine
