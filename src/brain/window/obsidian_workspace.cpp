/*
 * Finds the vault-relative path of the note open in Obsidian from its workspace JSON.
 * read_open_file tries the workspace file names in order, parses the first one that can be read,
 * and hands it to workspace_open_file. That function looks up the leaf named by "active" through
 * find_leaf and falls back to the head of "lastOpenFiles".
 */
#include "brain/window/obsidian_workspace.hpp"

#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"

namespace tessarine::brain {
namespace {

// Obsidian's layout is a few KB; a file far larger is not its layout.
constexpr std::size_t kMaxWorkspaceBytes = std::size_t{8} << 20;

// An empty "file" counts as no file, so the search falls through to "lastOpenFiles".
std::optional<std::string> non_empty_string(const Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  return value.get<std::string>();
}

// The leaf with this id anywhere in the layout's tree (splits, tabs and
// sidebars nest), walked without recursion.
const Json* find_leaf(const Json& workspace, const std::string& id) {
  // An explicit stack walks the tree depth first, so deep nesting can't overflow the call stack.
  std::vector<const Json*> pending{&workspace};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (value->is_object()) {
      const auto found = value->find("id");
      // The leaf must also carry "state", so another object that only shares the id is passed
      // over.
      if (found != value->end() && found->is_string() && *found == id && value->contains("state")) {
        return value;
      }
      for (const auto& [key, member] : value->items()) {
        if (member.is_structured()) pending.push_back(&member);
      }
    } else if (value->is_array()) {
      for (const auto& member : *value) {
        if (member.is_structured()) pending.push_back(&member);
      }
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> workspace_open_file(const Json& workspace) {
  if (!workspace.is_object()) return std::nullopt;
  const auto active = workspace.find("active");
  if (active != workspace.end() && active->is_string()) {
    // For example, {"active":"a1", ...{"id":"a1","state":{"state":{"file":"x.md"}}}} gives "x.md".
    if (const Json* leaf = find_leaf(workspace, active->get<std::string>())) {
      const Json& state = (*leaf)["state"];
      if (state.is_object() && state.contains("state") && state["state"].is_object() &&
          state["state"].contains("file")) {
        if (auto file = non_empty_string(state["state"]["file"])) return file;
      }
    }
  }
  const auto recent = workspace.find("lastOpenFiles");
  if (recent != workspace.end() && recent->is_array() && !recent->empty()) {
    // Only the first entry counts; if it isn't a non-empty string, the answer is nothing.
    return non_empty_string(recent->front());
  }
  return std::nullopt;
}

std::optional<std::string> read_open_file(const std::filesystem::path& vault) {
  for (const auto name : kWorkspaceFiles) {
    const auto bytes = read_file(vault / kObsidianFolder / name, kMaxWorkspaceBytes);
    if (!bytes) continue;
    const auto workspace = parse_json_lenient(*bytes);
    // A file that is read but won't parse ends the search without trying the older name.
    if (!workspace) return std::nullopt;
    return workspace_open_file(*workspace);
  }
  return std::nullopt;
}

}  // namespace tessarine::brain
