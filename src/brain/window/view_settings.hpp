// What the page remembers of a vault (switches, groups, labels, depth,
// camera): one JSON object the page owns, kept in one file per vault.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/result.hpp"

namespace tessarine::brain {

// Far above what the page keeps (a few KB); a larger object is refused.
inline constexpr std::size_t kMaxViewSettingsBytes = std::size_t{1} << 20;

// The object last saved in `file`, or null when there is none or it is
// damaged (the page then starts from its defaults). Fails with a sentence
// only when the file is there but can't be read.
Result<Json> read_view_settings(const std::filesystem::path& file);

// Replaces `file` in one step with `settings`, which must be an object of
// at most kMaxViewSettingsBytes as compact JSON; its folder is made first.
Result<void> save_view_settings(const std::filesystem::path& file, const Json& settings);

}  // namespace tessarine::brain
