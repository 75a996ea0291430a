// The texts the sync wrote into notes, kept in the engine-data folder by
// their SHA-256 so that a student's edit and Canvas's next change of a note
// can be merged from them (and parts of notes a later run reuses rather than
// asking Canvas again, such as a discussion's replies). Written after the note (a run stopped
// between the two merges again next time), dropped once no record names them.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessarine::sync {

inline constexpr std::string_view kMergeBasesFolder = "canvas_sync_bases";

// The text kept under `sha256`; nothing when none is (or it isn't that text).
std::optional<std::string> read_merge_base(const std::filesystem::path& folder,
                                           std::string_view sha256);

// Keeps `text` unless it is kept already.
Result<void> keep_merge_base(const std::filesystem::path& folder, std::string_view text);

// Removes every kept text whose digest `in_use` doesn't hold.
void drop_unused_merge_bases(const std::filesystem::path& folder,
                             const std::set<std::string>& in_use);

}  // namespace tessarine::sync
