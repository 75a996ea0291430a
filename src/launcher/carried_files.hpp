// The groups of files the launcher carries (see cmake/Embed.cmake).
#pragma once

#include <span>
#include <string_view>

#include "base/embedded.hpp"

namespace tessarine {

// payload/: "plugin/main.js", "plugin/manifest.json", "plugin/styles.css", "defaults.json"
std::span<const EmbeddedFile> embedded_payload();
// The engine executable, one file named "TessarineEngine".
std::span<const EmbeddedFile> embedded_engine();
// Mozilla's root certificates (PEM), taken from the build machine.
std::span<const EmbeddedFile> embedded_roots();
// SHA-256 of the carried engine, computed when it was built.
std::string_view embedded_engine_sha256();

}  // namespace tessarine
