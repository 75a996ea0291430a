// Cerebrine's window, carried inside the engine as a module and loaded only
// when the window is opened.
#pragma once

#include <span>

#include "base/embedded.hpp"

namespace tessarine {

// The module's bytes (one file), made by the build.
std::span<const EmbeddedFile> embedded_brain_window();

}  // namespace tessarine

namespace tessarine::engine {

// Loads the carried module from memory and runs the window on the vault
// until it closes; gives the exit status. A module that can't be loaded is
// one sentence on standard error and status 1.
int run_window_module(const char* vault);

}  // namespace tessarine::engine
