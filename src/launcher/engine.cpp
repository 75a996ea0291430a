#include "launcher/engine.hpp"

namespace tessarine {

Result<std::filesystem::path> ensure_engine(const Context&, const std::filesystem::path&) {
  return fail("Installing Cerebrine isn't built yet.");
}

Result<void> open_brain(const Context&) { return fail("Opening Cerebrine isn't built yet."); }

}  // namespace tessarine
