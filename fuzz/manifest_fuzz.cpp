// A plugin manifest (cached or downloaded): its "id" and "version" fields,
// and the version compared as the bundle store does.
#include <cstddef>
#include <cstdint>

#include "launcher/bundle.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine;
  const auto bytes = fuzz::as_text(data, size);
  (void)manifest_string_field(bytes, "id");
  if (const auto version = manifest_string_field(bytes, "version")) {
    // A version is never newer than itself.
    if (is_newer_version(*version, *version)) __builtin_trap();
    (void)is_newer_version(*version, "1.0.0");
  }
  (void)parse_plugin_version(bytes);
  return 0;
}
