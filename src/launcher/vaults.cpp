#include "launcher/vaults.hpp"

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

std::vector<RegistryEntry> read_vault_registry() { return {}; }
std::string vault_path_key(std::string_view path) { return std::string(path); }
std::string vault_display_name(std::string_view path) { return std::string(path); }
std::filesystem::path plugin_folder(const std::filesystem::path& vault) {
  return vault / ".obsidian" / "plugins" / "tessarine";
}
VaultInfo build_vault_info(std::string_view path, bool open, bool registered) {
  return VaultInfo{std::string(path), std::string(path), open, registered, false};
}
Result<VaultInfo> vault_info_for_folder(std::string_view) { return fail("Vault info isn't built yet."); }
std::vector<VaultInfo> list_vaults() { return {}; }
Result<VaultInfo> inspect_folder(std::string_view) { return fail("Folder inspection isn't built yet."); }
Result<std::filesystem::path> documents_folder() { return fail("Documents folder isn't built yet."); }
Result<VaultInfo> create_sample_vault() { return fail("The sample vault isn't built yet."); }
Result<void> open_with_system(const std::string&) { return fail("Opening URLs isn't built yet."); }
Result<bool> launch_obsidian() { return fail("Launching Obsidian isn't built yet."); }

}  // namespace tessarine
