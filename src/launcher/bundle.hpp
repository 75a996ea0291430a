// The plugin bundle store: the carried release, the plugin cache and the
// helpers shared with the update check.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "launcher/context.hpp"

namespace tessarine {

// No plugin file is larger: a download past it is refused, so a cached file
// past it was never written by the launcher and is not read.
inline constexpr std::size_t kMaxPluginFileBytes = 5'242'880;

struct PluginBundle {
  std::string version;
  std::string main_js;
  std::string manifest_json;
  std::string styles_css;
};

struct PluginVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const PluginVersion&) const = default;
};

PluginBundle carried_bundle(const CarriedData& carried);
// The cache when it holds a complete, newer Tessarine release, else the
// carried bundle. Never fails.
PluginBundle load_plugin_bundle(const CarriedData& carried,
                                const std::filesystem::path& settings_folder);
Result<void> write_plugin_cache(const std::filesystem::path& settings_folder,
                                const PluginBundle& bundle);

std::optional<std::string> manifest_string_field(std::string_view bytes, std::string_view key);
PluginVersion parse_plugin_version(std::string_view text);
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace tessarine
