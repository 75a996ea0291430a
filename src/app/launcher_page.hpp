// The launcher's page as the executables carry it: ui/launcher/ and the
// shared ui/bridge.js, served side by side (see cmake/Embed.cmake).
#pragma once

#include <span>

#include "base/embedded.hpp"

namespace tessarine {

// "index.html", "main.js", "style.css", "bridge.js"
std::span<const EmbeddedFile> embedded_launcher_page();

}  // namespace tessarine
