// A vault's community-plugins.json, switched on as an install does: read,
// left alone with a warning, or rewritten with the plugin listed.
#include <cstddef>
#include <cstdint>

#include "base/files.hpp"
#include "launcher/installer.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine;
  const auto file = fuzz::scratch_folder() / ".obsidian" / "community-plugins.json";
  fuzz::put_file(file, fuzz::as_text(data, size));
  const auto outcome = switch_plugin_on(file);
  // Once switched on without a warning, the plugin is listed: a second run
  // neither warns nor rewrites.
  if (outcome && !*outcome) {
    const auto written = read_file(file);
    const auto again = switch_plugin_on(file);
    if (!again || *again || read_file(file) != written) __builtin_trap();
  }
  return 0;
}
