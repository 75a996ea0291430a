// The sync state file comes back from disk, where anything may have happened
// to it: reading any bytes must end with a state or with nothing, and a state
// read must survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/pipeline/sync_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = tessarine::sync::parse_sync_state(text);
  if (!state) return 0;
  const std::string written = tessarine::sync::serialize_sync_state(*state);
  const auto again = tessarine::sync::parse_sync_state(written);
  if (!again || tessarine::sync::serialize_sync_state(*again) != written) std::abort();
  return 0;
}
