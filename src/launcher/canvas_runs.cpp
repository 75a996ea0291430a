#include "launcher/canvas.hpp"

namespace tessarine {

Result<std::string> sync_canvas(const Context&) { return fail("Canvas sync isn't built yet."); }

Result<std::string> schedule_canvas(const Context&, bool) {
  return fail("Canvas sync isn't built yet.");
}

}  // namespace tessarine
