// The update service's release answer.
#include <cstddef>
#include <cstdint>

#include "launcher/bundle.hpp"
#include "launcher/updates.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine;
  const auto release = read_release(fuzz::as_text(data, size));
  // Answers the reader rejects end the run without further checks.
  if (!release) return 0;
  // An accepted release must carry files and sha256 as JSON objects; anything else traps.
  if (!release->files.is_object() || !release->sha256.is_object()) __builtin_trap();
  (void)is_newer_version(release->version, "1.0.0");
  return 0;
}
