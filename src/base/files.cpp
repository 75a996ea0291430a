#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tessarine {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// One mutex per target path for this process. The registry only grows; the
// launcher writes a handful of distinct paths in its life.
std::mutex& lock_for(const fs::path& target) {
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::scoped_lock guard(registry_lock);
  auto& slot = locks[target.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// The temporary file is always made anew: whatever stands at its name (a
// leftover, or a link planted in a shared folder) is removed first, so the
// bytes can never be written through a link to some other file.
std::expected<void, std::error_code> write_and_flush(const fs::path& path, std::string_view bytes) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, at, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      const auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0) {
    const auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

// Makes the rename itself durable; a failure here leaves a correct file
// that may not survive a power cut, so it is not reported.
void flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The system would see only the text before a NUL, which names another
// file than the one asked about.
bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace

std::string error_text(const std::error_code& error) { return error.message(); }

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Result<void> write_atomic(const fs::path& target, std::string_view bytes) {
  const auto failure = [&](const std::error_code& error) {
    return fail("Couldn't write " + target.string() + ": " + error_text(error));
  };
  fs::path temporary = target;
  temporary += ".ts-tmp";

  std::scoped_lock guard(lock_for(target));
  if (auto written = write_and_flush(temporary, bytes); !written) return failure(written.error());
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const auto error = last_error();
    ::unlink(temporary.c_str());
    return failure(error);
  }
  flush_folder(target.parent_path());
  return {};
}

// mkdir itself, one level at a time, so a failure carries the system's own
// error: std::filesystem reports "Not a directory" of its own making when a
// file stands at the path, where mkdir says "File exists".
std::expected<void, std::error_code> create_folders(const fs::path& folder) {
  if (folder.empty() || holds_nul(folder.native())) {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  // 0 when the folder is there now, else mkdir's error.
  const auto make_one = [](const fs::path& at) -> int {
    if (::mkdir(at.c_str(), 0777) == 0) return 0;
    // Whatever mkdir says (EEXIST, or EACCES and EROFS on some systems), a
    // folder that is there is fine.
    const int error = errno;
    return is_folder_text(at.native()) ? 0 : error;
  };
  // The missing folders, deepest first, up to the first one that exists.
  std::vector<fs::path> missing;
  for (fs::path at = folder;; at = at.parent_path()) {
    const int error = make_one(at);
    if (error == 0) break;
    const fs::path parent = at.parent_path();
    if (error != ENOENT || parent.empty() || parent == at) {
      return std::unexpected(std::error_code(error, std::generic_category()));
    }
    missing.push_back(at);
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (const int error = make_one(*at); error != 0) {
      return std::unexpected(std::error_code(error, std::generic_category()));
    }
  }
  return {};
}

Result<void> create_folders_or_fail(const fs::path& folder, const fs::path& shown) {
  if (auto made = create_folders(folder); !made) {
    return fail("Couldn't create " + shown.string() + ": " + error_text(made.error()));
  }
  return {};
}

bool is_folder(const fs::path& path) {
  if (holds_nul(path.native())) return false;
  std::error_code error;
  return fs::is_directory(path, error);
}

bool is_regular_file(const fs::path& path) {
  if (holds_nul(path.native())) return false;
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool exists_following_links(const fs::path& path) {
  if (holds_nul(path.native())) return false;
  std::error_code error;
  return fs::exists(path, error);
}

bool is_folder_text(const std::string& path) {
  struct stat info {};
  return !holds_nul(path) && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular_file_text(const std::string& path) {
  struct stat info {};
  return !holds_nul(path) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace tessarine
