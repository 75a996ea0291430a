// The launcher's page markup and stylesheet, carried by startup_floor so that
// its inline page is the launcher's first screen and grows with it.
#pragma once

#include <span>

#include "base/embedded.hpp"

namespace tessarine {

// "index.html", "style.css"
std::span<const EmbeddedFile> embedded_startup_floor_page();

}  // namespace tessarine
