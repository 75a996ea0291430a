// The launcher's config.json: read, then written back as a save would.
#include <cstddef>
#include <cstdint>

#include "launcher/settings.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine;
  const LauncherConfig config = parse_config_text(fuzz::as_text(data, size));
  // What is written reads back as the same record.
  const LauncherConfig again = parse_config_text(config_file_text(config));
  if (again.vaultPath != config.vaultPath || again.vaultName != config.vaultName) __builtin_trap();
  return 0;
}
