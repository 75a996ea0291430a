// The plugin's data.json: read leniently, "apiBase" set, written back.
#include <cstddef>
#include <cstdint>

#include "base/files.hpp"
#include "base/json.hpp"
#include "launcher/installer.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine;
  const auto file = fuzz::scratch_folder() / "plugin" / "data.json";
  fuzz::put_file(file, fuzz::as_text(data, size));
  if (!write_plugin_settings(file, "https://api.example")) return 0;
  // What was written is an object whose "apiBase" is the address.
  const auto written = read_file(file);
  const auto parsed = written ? parse_json(*written) : std::nullopt;
  if (!parsed || !parsed->is_object() || parsed->value("apiBase", "") != "https://api.example") {
    __builtin_trap();
  }
  return 0;
}
