// The engine's canvas_sync.log: its last non-blank line, read from the end.
#include <cstddef>
#include <cstdint>

#include "base/text.hpp"
#include "launcher/canvas.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine;
  const auto file = fuzz::scratch_folder() / "engine-data" / "canvas_sync.log";
  fuzz::put_file(file, fuzz::as_text(data, size));
  const std::string line = last_log_line(file);
  // The answer is trimmed UTF-8 without a line feed, or empty.
  if (!is_valid_utf8(line) || line.find('\n') != std::string::npos ||
      trim_unicode(line).size() != line.size()) {
    __builtin_trap();
  }
  return 0;
}
