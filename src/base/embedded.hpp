// Files an executable carries inside itself (see cmake/Embed.cmake): each
// group is a table of named byte ranges, declared by the module that owns it.
#pragma once

#include <span>
#include <string_view>

namespace tessarine {

struct EmbeddedFile {
  std::string_view name;  // path relative to its group's folder
  std::string_view data;
};

// The named file's bytes, or an empty view when the group has no such file.
inline std::string_view find_embedded(std::span<const EmbeddedFile> group, std::string_view name) {
  for (const auto& file : group) {
    if (file.name == name) return file.data;
  }
  return {};
}

}  // namespace tessarine
