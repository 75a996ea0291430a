// How a link's target is resolved to a file of the vault, the way Obsidian
// resolves it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brain/vault/links.hpp"

namespace tessarine::brain {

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
  // else the shortest path (its NFC form's length in UTF-16 code units, as
  // JavaScript measures a string), ties by NFC path in byte order.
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
// A string's length as JavaScript gives it: UTF-16 code units.
std::size_t utf16_length(std::string_view text);

}  // namespace tessarine::brain
