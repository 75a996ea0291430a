// Obsidian's vault registry, VaultInfo, folder inspection, the sample vault
// and handing Obsidian a URL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tessarine {

struct RegistryEntry {
  std::string path;
  std::uint64_t ts = 0;
  bool open = false;
};

struct VaultInfo {
  std::string name;
  std::string path;
  bool open = false;
  bool registered = false;
  bool pluginInstalled = false;
};

Json to_json(const VaultInfo& info);

// Entries of Obsidian's registry in file order; empty on any problem.
std::vector<RegistryEntry> read_vault_registry();
std::string vault_path_key(std::string_view path);
std::string vault_display_name(std::string_view path);
// vault / ".obsidian" / "plugins" / "tessarine"
std::filesystem::path plugin_folder(const std::filesystem::path& vault);
VaultInfo build_vault_info(std::string_view path, bool open, bool registered);
Result<VaultInfo> vault_info_for_folder(std::string_view path);

std::vector<VaultInfo> list_vaults();
Result<VaultInfo> inspect_folder(std::string_view path);

Result<std::filesystem::path> documents_folder();
Result<VaultInfo> create_sample_vault();

// Starts the platform's URL opener with the URL and does not wait.
Result<void> open_with_system(const std::string& url);
// Answers whether Obsidian was asked for the saved vault itself.
Result<bool> launch_obsidian();

}  // namespace tessarine
