// Files the executables carry inside themselves (see cmake/Embed.cmake).
#pragma once

#include <span>
#include <string_view>

namespace tessarine {

struct EmbeddedFile {
  std::string_view name;  // path relative to its group's folder
  std::string_view data;
};

// payload/: "plugin/main.js", "plugin/manifest.json", "plugin/styles.css", "defaults.json"
std::span<const EmbeddedFile> embedded_payload();
// ui/: "index.html", "main.js", "style.css", "bridge.js"
std::span<const EmbeddedFile> embedded_ui();
// The engine executable, one file named "TessarineEngine".
std::span<const EmbeddedFile> embedded_engine();
// Mozilla's root certificates (PEM), taken from the build machine.
std::span<const EmbeddedFile> embedded_roots();
// SHA-256 of the carried engine, computed when it was built.
std::string_view embedded_engine_sha256();

// The named file's bytes, or an empty view when the group has no such file.
inline std::string_view find_embedded(std::span<const EmbeddedFile> group, std::string_view name) {
  for (const auto& file : group) {
    if (file.name == name) return file.data;
  }
  return {};
}

}  // namespace tessarine
