// Reading Obsidian's vault registry text into its usable entries.
#pragma once

#include <string_view>
#include <vector>

#include "launcher/vaults.hpp"

namespace tessarine {

// The entries of a registry file's bytes, in file order; empty when the bytes
// are not UTF-8, not JSON, or not an object whose "vaults" is an object.
std::vector<RegistryEntry> parse_vault_registry(std::string_view bytes);

}  // namespace tessarine
