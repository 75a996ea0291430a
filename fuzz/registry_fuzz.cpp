// Obsidian's vault registry (obsidian.json), read by streaming.
#include <cstddef>
#include <cstdint>

#include "launcher/vault_registry.hpp"
#include "launcher/vaults.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine;
  // Each streamed entry's path gets a key and a display name. Their results are discarded, so only
  // a crash fails the run.
  for (const RegistryEntry& entry : parse_vault_registry(fuzz::as_text(data, size))) {
    (void)vault_path_key(entry.path);
    (void)vault_display_name(entry.path);
  }
  return 0;
}
