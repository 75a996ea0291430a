#include "launcher/canvas.hpp"

namespace tessarine {

Result<std::filesystem::path> engine_data_folder() {
  return fail("The Canvas settings aren't built yet.");
}

Json read_canvas_config(const std::filesystem::path&) { return Json::object(); }

std::string last_sync_line() { return {}; }

Result<Json> canvas_status(const Context&) { return fail("The Canvas settings aren't built yet."); }

Result<void> save_canvas(const Context&, std::string_view, std::string_view, std::string_view) {
  return fail("The Canvas settings aren't built yet.");
}

}  // namespace tessarine
