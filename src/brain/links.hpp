// What a note links to and how it is tagged, and how a link's target is
// resolved to a file of the vault, the way Obsidian reads a vault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.hpp"

namespace tessarine::brain {

using tessarine::lower_ascii;

enum class LinkForm {
  wiki,      // [[...]] and ![[...]], in the text or in front matter
  markdown,  // [text](target) and ![alt](target), already percent-decoded
};

struct Link {
  // The target without alias, heading or block part, trimmed; never empty.
  std::string target;
  LinkForm form = LinkForm::wiki;
  // "YYYY-MM-DD" when the link stands on the line of an open task with that
  // due day: what it leads to is due then too. Empty otherwise.
  std::string due = {};
};

struct NoteContent {
  std::vector<Link> links;        // in the order they appear
  std::vector<std::string> tags;  // without "#", first spelling of each
  // The earliest due day of the note's open tasks, "YYYY-MM-DD"; or empty.
  std::string due = {};
  // The front matter's "created", else its "date", as "YYYY-MM-DD"; or empty.
  std::string created;
};

// Reads a note's bytes (UTF-8, a BOM and CRLF line ends accepted; invalid
// bytes are carried through, never an error).
NoteContent parse_note(std::string_view text);

// The files of a vault, for resolving links. Paths are vault-relative with
// "/" separators.
class VaultIndex {
 public:
  explicit VaultIndex(std::vector<std::string> paths);
  // Its maps view its own strings.
  VaultIndex(const VaultIndex&) = delete;
  VaultIndex& operator=(const VaultIndex&) = delete;

  const std::vector<std::string>& paths() const { return paths_; }
  std::optional<std::uint32_t> find_exact(std::string_view lower_path) const;
  // The file whose path ends with "/" + lower_suffix: one in `folder` first,
  // else the shortest path, ties by path in byte order.
  std::optional<std::uint32_t> find_by_suffix(std::string_view lower_suffix,
                                              std::string_view folder) const;

 private:
  std::vector<std::string> paths_;
  std::vector<std::string> lower_paths_;
  std::unordered_map<std::string_view, std::uint32_t> by_path_;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_name_;
};

// Where a link leads: a file of the index, or a ghost with its id (never a
// file's path).
struct Resolution {
  std::optional<std::uint32_t> file;
  std::string ghost;  // set when `file` is empty
};

// `note_path` is the linking note's vault-relative path.
Resolution resolve_link(const VaultIndex& index, std::string_view note_path, const Link& link);

// Helpers shared with the graph.
std::string_view folder_of(std::string_view path);  // "" at the root
std::string_view name_of(std::string_view path);    // the last segment
bool is_note_path(std::string_view path);           // ends with ".md", any ASCII case

}  // namespace tessarine::brain
