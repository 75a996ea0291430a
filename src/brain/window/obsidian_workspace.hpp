// Which note is open in Obsidian, read from the layout Obsidian keeps in
// the vault (".obsidian/workspace.json"; before version 1.0
// ".obsidian/workspace") and rewrites as the student opens notes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessarine::brain {

// The folder Obsidian keeps its settings in, and the workspace files in it,
// newest first.
inline constexpr std::string_view kObsidianFolder = ".obsidian";
inline constexpr std::string_view kWorkspaceFiles[] = {"workspace.json", "workspace"};

// The vault-relative path of the open file: the file of the leaf whose id
// is the document's "active" (its state.state.file), else the first of
// "lastOpenFiles" (which can be one note behind). Nothing when neither names
// a file.
std::optional<std::string> workspace_open_file(const Json& workspace);

// The same, read from the vault's workspace file; nothing when there is
// none or it can't be read.
std::optional<std::string> read_open_file(const std::filesystem::path& vault);

}  // namespace tessarine::brain
