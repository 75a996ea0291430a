// canvas_config.json: read as the status and a save read it, then written
// back as a save writes it.
#include <cstddef>
#include <cstdint>

#include "base/json.hpp"
#include "launcher/canvas.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine;
  const auto file = fuzz::scratch_folder() / "engine-data" / "canvas_config.json";
  fuzz::put_file(file, fuzz::as_text(data, size));
  Json config = read_canvas_config(file);
  if (!config.is_object()) __builtin_trap();
  config["canvas_url"] = "https://school.instructure.com";
  (void)to_pretty_json(config);
  return 0;
}
