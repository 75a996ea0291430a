#include "sync/notes/note_merge.hpp"

#include <git2.h>

#include <vector>

namespace tessarine::sync {
namespace {

// Long enough that no note's own line looks like one.
constexpr unsigned short kMarkerSize = 41;

// libgit2 keeps process-wide state of its own; each merge holds it while it
// runs (the calls count, so threads don't step on each other).
class Library {
 public:
  Library() : ready_(git_libgit2_init() > 0) {}
  ~Library() {
    if (ready_) git_libgit2_shutdown();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

git_merge_file_input input_of(std::string_view text) {
  git_merge_file_input input;
  git_merge_file_input_init(&input, GIT_MERGE_FILE_INPUT_VERSION);
  input.ptr = text.data();
  input.size = text.size();
  input.path = "note.md";
  input.mode = 0100644;
  return input;
}

using Lines = std::vector<std::string_view>;

Lines lines_of(std::string_view text) {
  Lines lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

bool starts_with(const Lines& whole, const Lines& part) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

bool ends_with(const Lines& whole, const Lines& part) {
  return part.size() <= whole.size() &&
         std::equal(part.begin(), part.end(), whole.end() - static_cast<long>(part.size()));
}

// Git calls changes that touch (one side's lines added right next to the
// other's changed ones) a conflict; where one side only added lines before
// or after what the other changed, both are kept, the added lines on their
// side of it. Nothing for a real collision.
std::optional<Lines> settle(const Lines& ours, const Lines& base, const Lines& theirs) {
  Lines out;
  if (starts_with(ours, base)) {
    out = theirs;
    out.insert(out.end(), ours.begin() + static_cast<long>(base.size()), ours.end());
  } else if (ends_with(ours, base)) {
    out.assign(ours.begin(), ours.end() - static_cast<long>(base.size()));
    out.insert(out.end(), theirs.begin(), theirs.end());
  } else if (starts_with(theirs, base)) {
    out = ours;
    out.insert(out.end(), theirs.begin() + static_cast<long>(base.size()), theirs.end());
  } else if (ends_with(theirs, base)) {
    out.assign(theirs.begin(), theirs.end() - static_cast<long>(base.size()));
    out.insert(out.end(), ours.begin(), ours.end());
  } else {
    return std::nullopt;
  }
  return out;
}

bool is_marker(std::string_view line, char mark) {
  if (line.size() < kMarkerSize) return false;
  for (std::size_t at = 0; at < kMarkerSize; ++at) {
    if (line[at] != mark) return false;
  }
  return line.size() == kMarkerSize || line[kMarkerSize] == ' ' || line[kMarkerSize] == '\n';
}

// The merge with its conflicts (diff3 style) settled where they only touch.
std::optional<std::string> settle_all(std::string_view marked) {
  std::string out;
  enum class Part { none, ours, base, theirs } part = Part::none;
  Lines ours, base, theirs;
  for (const std::string_view line : lines_of(marked)) {
    if (part == Part::none && is_marker(line, '<')) {
      part = Part::ours;
      ours.clear();
      base.clear();
      theirs.clear();
    } else if (part == Part::ours && is_marker(line, '|')) {
      part = Part::base;
    } else if (part == Part::base && is_marker(line, '=')) {
      part = Part::theirs;
    } else if (part == Part::theirs && is_marker(line, '>')) {
      const auto settled = settle(ours, base, theirs);
      if (!settled) return std::nullopt;
      for (const auto& kept : *settled) out += kept;
      part = Part::none;
    } else {
      switch (part) {
        case Part::none:
          out += line;
          break;
        case Part::ours:
          ours.push_back(line);
          break;
        case Part::base:
          base.push_back(line);
          break;
        case Part::theirs:
          theirs.push_back(line);
          break;
      }
    }
  }
  if (part != Part::none) return std::nullopt;
  return out;
}

bool holds_marker(std::string_view text) {
  for (const std::string_view line : lines_of(text)) {
    for (const char mark : {'<', '|', '=', '>'}) {
      if (is_marker(line, mark)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> merge_note(std::string_view base, std::string_view student,
                                      std::string_view canvas) {
  // A note that itself holds a line like the markers can't be told apart
  // from them: kept beside rather than guessed at.
  if (holds_marker(base) || holds_marker(student) || holds_marker(canvas)) return std::nullopt;
  const Library library;
  if (!library.ready()) return std::nullopt;
  const git_merge_file_input ancestor = input_of(base);
  const git_merge_file_input ours = input_of(student);
  const git_merge_file_input theirs = input_of(canvas);
  git_merge_file_options options;
  git_merge_file_options_init(&options, GIT_MERGE_FILE_OPTIONS_VERSION);
  options.favor = GIT_MERGE_FILE_FAVOR_NORMAL;
  options.flags = GIT_MERGE_FILE_STYLE_DIFF3;
  options.marker_size = kMarkerSize;
  git_merge_file_result result{};
  if (git_merge_file(&result, &ancestor, &ours, &theirs, &options) != 0) return std::nullopt;
  std::optional<std::string> merged;
  if (result.ptr != nullptr) {
    const std::string_view text(result.ptr, result.len);
    if (result.automergeable != 0) {
      merged.emplace(text);
    } else {
      merged = settle_all(text);
    }
  }
  git_merge_file_result_free(&result);
  return merged;
}

}  // namespace tessarine::sync
