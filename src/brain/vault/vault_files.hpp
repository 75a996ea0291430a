// The files Cerebrine keeps for each vault in the engine-data folder (the
// page's settings, the layout), named from the vault's path so that two
// vaults never share one and a vault finds its own again.
#pragma once

#include <filesystem>
#include <string_view>

namespace tessarine::brain {

// `{data_folder}/{prefix}-{16 hex digits}{extension}`: the first 16 hex
// digits of the SHA-256 of the vault's absolute path, links and "." and ".."
// resolved as far as the path exists, so every spelling of it agrees.
std::filesystem::path per_vault_file(const std::filesystem::path& data_folder,
                                     std::string_view prefix, const std::filesystem::path& vault,
                                     std::string_view extension);

}  // namespace tessarine::brain
