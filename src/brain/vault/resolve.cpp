// Resolving a link's target to a file of the vault: case ignored in every
// script (after NFC normalisation), ".md" optional, and the first rule that
// finds a file wins: the exact vault path, then the path from the linking
// note's folder, then the files whose path ends with the target.
#include <algorithm>

#include "brain/vault/resolve.hpp"

namespace tessarine::brain {
namespace {

bool ends_with_md(std::string_view text) {
  return text.size() >= 3 && text[text.size() - 3] == '.' &&
         (text[text.size() - 2] | 0x20) == 'm' && (text[text.size() - 1] | 0x20) == 'd';
}

// Joins `folder` and a relative path, folding "." and ".." segments; nothing
// when ".." climbs above the vault.
std::optional<std::string> join_relative(std::string_view folder, std::string_view relative) {
  std::vector<std::string_view> parts;
  const auto push_segments = [&](std::string_view text) {
    std::size_t at = 0;
    while (at <= text.size()) {
      std::size_t end = text.find('/', at);
      if (end == std::string_view::npos) end = text.size();
      const auto segment = text.substr(at, end - at);
      at = end + 1;
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else {
        parts.push_back(segment);
      }
    }
    return true;
  };
  if (!push_segments(folder) || !push_segments(relative)) return std::nullopt;
  std::string out;
  for (const auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// The spellings a target may have on disk: "Note" is "Note.md" first, then
// a file named exactly "Note".
std::vector<std::string> spellings(std::string_view lower_target) {
  if (ends_with_md(lower_target)) return {std::string(lower_target)};
  return {std::string(lower_target) + ".md", std::string(lower_target)};
}

// "Note.md" is the ghost "Note"; a name that is only ".md" keeps it, or the
// ghost would have no name at all, and so does one whose shorter name is a
// file's ("x.md.md" beside the note "x.md"), or it would take that file's id.
std::string ghost_id(const VaultIndex& index, std::string_view target) {
  if (ends_with_md(target) && target.size() > 3 && target[target.size() - 4] != '/') {
    const auto shorter = target.substr(0, target.size() - 3);
    if (!index.find_exact(lower_unicode(shorter))) return std::string(shorter);
  }
  return std::string(target);
}

}  // namespace

std::size_t utf16_length(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    // A byte that is not UTF-8 reads as one U+FFFD.
    const std::size_t bytes = decoded ? decoded->length : 1;
    length += decoded && decoded->value >= 0x10000 ? 2 : 1;
    at += bytes;
  }
  return length;
}

std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_note_path(std::string_view path) {
  return ends_with_md(path);
}

VaultIndex::VaultIndex(std::vector<std::string> paths) : paths_(std::move(paths)) {
  lower_paths_.reserve(paths_.size());
  for (const auto& path : paths_) lower_paths_.push_back(lower_unicode(path));
  // Paths compare as Obsidian compares them: NFC, measured in UTF-16 code
  // units, so that a vault stored decomposed resolves as the same vault
  // composed, and "Załączniki" is as long as any other ten letters.
  struct Key {
    std::size_t length;
    std::string nfc;
  };
  std::vector<Key> keys;
  keys.reserve(paths_.size());
  for (const auto& path : paths_) {
    auto nfc = to_nfc(path);
    keys.push_back({utf16_length(nfc), std::move(nfc)});
  }
  // Visited shortest first, ties in byte order, so that of two paths
  // differing only in case the first answers an exact lookup.
  std::vector<std::uint32_t> order(paths_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (keys[a].length != keys[b].length) return keys[a].length < keys[b].length;
    if (keys[a].nfc != keys[b].nfc) return keys[a].nfc < keys[b].nfc;
    return paths_[a] < paths_[b];
  });
  by_path_.reserve(paths_.size());
  by_name_.reserve(paths_.size());
  for (const auto i : order) {
    by_path_.emplace(lower_paths_[i], i);
    // Each name's list is thereby in the order a search by name prefers.
    by_name_[name_of(lower_paths_[i])].push_back(i);
  }
}

std::optional<std::uint32_t> VaultIndex::find_exact(std::string_view lower_path) const {
  const auto found = by_path_.find(lower_path);
  if (found == by_path_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::uint32_t> VaultIndex::find_by_suffix(std::string_view lower_suffix,
                                                        std::string_view folder) const {
  const auto found = by_name_.find(name_of(lower_suffix));
  if (found == by_name_.end()) return std::nullopt;
  std::optional<std::uint32_t> best;
  for (const auto i : found->second) {
    const std::string_view path = lower_paths_[i];
    if (path.size() <= lower_suffix.size() || !path.ends_with(lower_suffix) ||
        path[path.size() - lower_suffix.size() - 1] != '/') {
      continue;
    }
    if (folder_of(paths_[i]) == folder) return i;
    if (!best) best = i;
  }
  return best;
}

Resolution resolve_link(const VaultIndex& index, std::string_view note_path, const Link& link) {
  std::string_view target = link.target;
  const std::string_view folder = folder_of(note_path);
  const bool relative_only =
      link.form == LinkForm::markdown && (target.starts_with("./") || target.starts_with("../"));
  // A leading "/" names the vault's root: only the exact path can match.
  const bool absolute = target.starts_with('/');
  while (target.starts_with('/')) target.remove_prefix(1);
  const auto lower = lower_unicode(target);
  const auto candidates = spellings(lower);

  if (!relative_only) {
    for (const auto& spelling : candidates) {
      if (auto found = index.find_exact(spelling)) return {found, {}};
    }
  }
  if (!absolute) {
    for (const auto& spelling : candidates) {
      const auto joined = join_relative(lower_unicode(folder), spelling);
      if (!joined) continue;
      if (auto found = index.find_exact(*joined)) return {found, {}};
    }
  }
  if (!relative_only && !absolute) {
    for (const auto& spelling : candidates) {
      if (auto found = index.find_by_suffix(spelling, folder)) return {found, {}};
    }
  }
  // A relative Markdown link names a place from its note's folder: two notes
  // in different folders linking "./Missing.md" point at different ghosts.
  if (relative_only) {
    if (auto joined = join_relative(folder, target); joined && !joined->empty()) {
      return {std::nullopt, ghost_id(index, *joined)};
    }
  }
  // A ghost always has a name: a link to "/" alone keeps the text it was given.
  std::string ghost = ghost_id(index, target);
  if (ghost.empty()) ghost = link.target;
  return {std::nullopt, std::move(ghost)};
}

}  // namespace tessarine::brain
