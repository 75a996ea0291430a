#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace tessarine {
namespace {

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

constexpr std::string_view kTemporaryMark = ".ts-tmp";
constexpr std::size_t kSuffixDigits = 16;

std::string random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::random_device device;
  std::uint64_t value = (std::uint64_t{device()} << 32) ^ device();
  // The counter and the process id keep names apart even if the random
  // source repeats itself; the exclusive create is the real guard.
  value ^= (static_cast<std::uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix(kSuffixDigits, '0');
  for (std::size_t i = 0; i < kSuffixDigits; ++i) suffix[i] = kDigits[(value >> (4 * i)) & 0xF];
  return suffix;
}

// A temporary of `target_name`: the fixed name earlier builds used, or the
// name plus the mark, a dot and a suffix of this build.
bool is_temporary_of(std::string_view entry, std::string_view target_name) {
  if (!entry.starts_with(target_name)) return false;
  entry.remove_prefix(target_name.size());
  if (!entry.starts_with(kTemporaryMark)) return false;
  entry.remove_prefix(kTemporaryMark.size());
  if (entry.empty()) return true;
  if (entry.size() != kSuffixDigits + 1 || entry.front() != '.') return false;
  return std::ranges::all_of(
      entry.substr(1), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporaries of the target that no writer holds: a live writer
// keeps its temporary locked from creation to rename, so one that can be
// locked here was left by a writer that died.
void remove_stale_temporaries(const fs::path& target) {
  const fs::path folder = target.parent_path();
  const std::string target_name = target.filename().string();
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_temporary_of(entry->d_name, target_name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(listing);

  for (const auto& name : candidates) {
    const fs::path path = folder / name;
    // A link or anything but a regular file at such a name isn't ours.
    const FileHandle file(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!file || ::fstat(file.fd(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino) {
      ::unlink(path.c_str());
    }
  }
}

// A new temporary sibling of the target, created exclusively (never through
// whatever stands at a name) and locked against the clean-up of other writers.
std::expected<std::pair<fs::path, FileHandle>, std::error_code> create_temporary(
    const fs::path& target) {
  constexpr int kAttempts = 32;
  std::error_code error = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fs::path path = target;
    path += std::string(kTemporaryMark) + "." + random_suffix();
    FileHandle file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
      error = last_system_error();
      if (errno == EEXIST) continue;
      return std::unexpected(error);
    }
    int locked = 0;
    do {
      locked = ::flock(file.fd(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    // Another writer's clean-up took it between its creation and the lock:
    // it is unlinked now, so start again under a new name. Without locks on
    // this file system nobody's clean-up can take it.
    struct stat info {};
    if (locked == 0 && ::fstat(file.fd(), &info) == 0 && info.st_nlink == 0) continue;
    return std::pair{std::move(path), std::move(file)};
  }
  return std::unexpected(error);
}

std::expected<void, std::error_code> write_and_flush(int fd, std::string_view bytes) {
  if (auto written = write_all(fd, bytes); !written) return written;
  if (::fsync(fd) != 0) return std::unexpected(last_system_error());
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
bool holds_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

}  // namespace

std::error_code last_system_error() {
  return {errno, std::generic_category()};
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string error_text(const std::error_code& error) {
  return error.message();
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code FileHandle::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0 || ::close(fd) == 0) return {};
  return last_system_error();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::expected<FileHandle, std::error_code> lock_file(const fs::path& file,
                                                     const std::function<void()>& on_wait) {
  FileHandle handle(
      ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!handle) return std::unexpected(last_system_error());
  struct stat info {};
  if (::fstat(handle.fd(), &info) != 0) return std::unexpected(last_system_error());
  if (!S_ISREG(info.st_mode))
    return std::unexpected(std::make_error_code(std::errc::not_supported));
  if (::flock(handle.fd(), LOCK_EX | LOCK_NB) == 0) return handle;
  if (errno != EWOULDBLOCK) return std::unexpected(last_system_error());
  if (on_wait) on_wait();
  while (::flock(handle.fd(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(last_system_error());
  }
  return handle;
}

std::expected<RegularFile, std::error_code> open_regular_file(const fs::path& path) {
  if (holds_nul(path.native())) {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  const auto refuse = [](const struct stat& info) {
    return std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                      : std::errc::not_supported);
  };
  // Asked first, so a device is never opened at all (opening some has effects).
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_system_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(refuse(info));
  // Non-blocking in case a FIFO took the file's place since.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::unexpected(last_system_error());
  if (::fstat(file.fd(), &info) != 0) return std::unexpected(last_system_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(refuse(info));
  return RegularFile{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

std::expected<std::string, std::error_code> read_file(const fs::path& path, std::size_t limit) {
  auto file = TRY(open_regular_file(path));
  const auto too_large = std::make_error_code(std::errc::file_too_large);
  if (file.size > limit) return std::unexpected(too_large);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file.size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.handle.fd(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error());
    }
    if (got == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) return std::unexpected(too_large);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

FileHandle lock_folder(const fs::path& folder, LockMode mode) {
  if (holds_nul(folder.native())) return {};
  FileHandle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!handle) return {};
  const int operation = mode == LockMode::exclusive ? LOCK_EX : LOCK_SH;
  int locked = 0;
  do {
    locked = ::flock(handle.fd(), operation);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return {};
  return handle;
}

Result<void> write_atomic(const fs::path& target, std::string_view bytes) {
  const auto failure = [&](const std::error_code& error) {
    return fail("Couldn't write " + target.string() + ": " + error_text(error));
  };

  std::scoped_lock guard(lock_for(target));
  remove_stale_temporaries(target);
  auto temporary = create_temporary(target);
  if (!temporary) return failure(temporary.error());
  auto& [path, file] = *temporary;
  // The lock on the temporary is held until after the rename, so no other
  // writer's clean-up can take the file away in between.
  if (auto written = write_and_flush(file.fd(), bytes); !written) {
    ::unlink(path.c_str());
    return failure(written.error());
  }
  if (::rename(path.c_str(), target.c_str()) != 0) {
    const auto error = last_system_error();
    ::unlink(path.c_str());
    return failure(error);
  }
  file = FileHandle();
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

namespace {

// One level at a time: mkdir never makes a parent, so a root that goes away
// meanwhile fails the next step instead of coming back. With `real_only`, a
// link on the way is refused rather than followed.
std::expected<void, std::error_code> make_folders_below(const fs::path& root,
                                                        const fs::path& folder, bool real_only) {
  const fs::path relative = folder.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  if (!is_folder(root))
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  fs::path at = root;
  for (const auto& part : relative) {
    if (part == ".") continue;
    at /= part;
    if (::mkdir(at.c_str(), 0777) == 0) continue;
    const int error = errno;
    if (real_only && entry_kind(at) == EntryKind::link) {
      return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    if (!is_folder_text(at.native())) {
      return std::unexpected(std::error_code(error, std::generic_category()));
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::error_code> create_folders_within(const fs::path& root,
                                                           const fs::path& folder) {
  return make_folders_below(root, folder, false);
}

std::expected<void, std::error_code> create_real_folders_within(const fs::path& root,
                                                                const fs::path& folder) {
  return make_folders_below(root, folder, true);
}

EntryKind entry_kind(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return EntryKind::none;
  if (S_ISLNK(info.st_mode)) return EntryKind::link;
  if (S_ISDIR(info.st_mode)) return EntryKind::folder;
  if (S_ISREG(info.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

std::optional<fs::path> blocked_way(const fs::path& root, const fs::path& relative) {
  if (relative.empty()) return std::nullopt;
  fs::path at = root;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (*part == "." || part->empty()) continue;
    at /= *part;
    const EntryKind kind = entry_kind(at);
    if (kind == EntryKind::none) return std::nullopt;  // nothing further exists
    if (kind == EntryKind::folder) continue;
    // A regular file where a folder is due fails the write on its own.
    if (kind == EntryKind::file) return std::nullopt;
    return at;
  }
  return std::nullopt;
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
