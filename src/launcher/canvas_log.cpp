// The last line of the engine's sync log, read from the end: the log only
// grows, and the answer must not cost more for a long history.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "contract/engine_contract.hpp"
#include "launcher/canvas.hpp"

namespace tessarine {
namespace {

// A last line is usually short: the first block is small, and blocks grow
// while the search goes on, so a long tail still takes few reads.
constexpr off_t kFirstBlock = 4 * 1024;
constexpr off_t kLargestBlock = 1024 * 1024;

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path)
      // Non-blocking, so a pipe put where the log belongs can't hold the caller.
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool read_at(int fd, off_t offset, std::string& into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = ::pread(fd, into.data() + done, into.size() - done,
                                offset + static_cast<off_t>(done));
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
  const ReadOnlyFile file(log);
  struct stat info {};
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return {};

  // Lines end at a line feed; a carriage return before it is white space and
  // goes with the trimming. What the engine appends after this size is not
  // looked at, and a half-written last line is taken as it stands.
  std::vector<std::string> pieces;
  off_t end = info.st_size;
  off_t block_size = kFirstBlock;
  while (end > 0) {
    const off_t begin = std::max<off_t>(0, end - block_size);
    block_size = std::min(block_size * 2, kLargestBlock);
    std::string block(static_cast<std::size_t>(end - begin), '\0');
    if (!read_at(file.fd(), begin, block)) return {};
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

std::string last_sync_line() {
  const auto folder = engine_data_folder();
  if (!folder) return {};
  return last_non_blank_line(*folder / contract::kSyncLogFile);
}

}  // namespace tessarine
