// The engine of a build without the shell: everything but the window.
#include <cstdio>

#include "brain/window/brain_window.hpp"

namespace tessarine {

std::span<const EmbeddedFile> embedded_brain_page() {
  return {};
}

}  // namespace tessarine

namespace tessarine::brain {

int run_brain_window(const std::filesystem::path&, const WindowTestHooks&,
                     std::span<const EmbeddedFile>) {
  std::fputs("Cerebrine's 3D view isn't available in this build: it was made without its window.\n",
             stderr);
  return 1;
}

}  // namespace tessarine::brain
