// The last line of the engine's sync log, read from the end: the log only
// grows, and the answer must not cost more for a long history.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"
#include "contract/engine_contract.hpp"
#include "launcher/canvas.hpp"

namespace tessarine {
namespace {

// A last line is usually short: the first block is small, and blocks grow
// while the search goes on, so a long tail still takes few reads.
constexpr off_t kFirstBlock = 4 * 1024;
constexpr off_t kLargestBlock = 1024 * 1024;

bool read_at(int fd, off_t offset, std::string& into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got =
        ::pread(fd, into.data() + done, into.size() - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A line assembled from the end backwards: pieces arrive last first.
std::string joined(std::vector<std::string>& pieces) {
  std::string line;
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) line += *piece;
  pieces.clear();
  return line;
}

// The trimmed line, or nothing when it is blank. A line that isn't UTF-8
// reads as the empty result, as an unreadable log does.
std::optional<std::string> non_blank(std::vector<std::string>& pieces) {
  const std::string line = joined(pieces);
  const std::string_view trimmed = trim_unicode(line);
  if (trimmed.empty()) return std::nullopt;
  if (!is_valid_utf8(trimmed)) return std::string();
  return std::string(trimmed);
}

std::string last_non_blank_line(const std::filesystem::path& log) {
  // Only a regular file is read, opened without blocking, so a pipe put where
  // the log belongs can't hold the caller.
  const auto file = open_regular_file(log);
  if (!file) return {};

  // Lines end at a line feed; a carriage return before it is white space and
  // goes with the trimming. What the engine appends after this size is not
  // looked at, and a half-written last line is taken as it stands.
  std::vector<std::string> pieces;
  off_t end = static_cast<off_t>(file->size);
  off_t block_size = kFirstBlock;
  while (end > 0) {
    const off_t begin = std::max<off_t>(0, end - block_size);
    block_size = std::min(block_size * 2, kLargestBlock);
    std::string block(static_cast<std::size_t>(end - begin), '\0');
    if (!read_at(file->handle.fd(), begin, block)) return {};
    std::size_t line_end = block.size();
    for (std::size_t feed = block.rfind('\n'); feed != std::string::npos;
         feed = feed == 0 ? std::string::npos : block.rfind('\n', feed - 1)) {
      pieces.push_back(block.substr(feed + 1, line_end - feed - 1));
      if (auto line = non_blank(pieces)) return *line;
      line_end = feed;
    }
    block.resize(line_end);
    pieces.push_back(std::move(block));
    end = begin;
  }
  return non_blank(pieces).value_or(std::string());
}

}  // namespace

std::string last_log_line(const std::filesystem::path& log) {
  return last_non_blank_line(log);
}

std::string last_sync_line() {
  const auto folder = engine_data_folder();
  if (!folder) return {};
  return last_non_blank_line(*folder / contract::kSyncLogFile);
}

}  // namespace tessarine
