// Disk access with the launcher's guarantees: whole-file reads, atomic and
// durable replacement, folder creation, and metadata that follows links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/result.hpp"

namespace tessarine {

namespace fs = std::filesystem;

// The system's description of an error, as the user reads it after a colon.
std::string error_text(const std::error_code& error);

// The error the last failed system call left in errno.
std::error_code last_system_error();

// Writes every byte, going on after short writes and interruptions.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

// Far above any file of the launcher's own kinds that is read whole; a larger
// one is refused rather than read until memory runs out.
inline constexpr std::size_t kMaxReadBytes = 64 * 1024 * 1024;
// Far above any small settings document (config.json, data.json,
// community-plugins.json, canvas_config.json hold a few KB): these are built
// into a document in memory, which costs many times their size.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// Owns one open file descriptor and closes it when it goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, for a caller that must know whether the last writes landed;
  // the handle is empty afterwards either way.
  std::error_code close();

 private:
  int fd_ = -1;
};

struct RegularFile {
  FileHandle handle;
  std::uint64_t size = 0;
};

// Opens a regular file (links followed) for reading. Anything else is refused
// before it is opened, so a FIFO or a device where a file belongs can never
// hold the caller or be read without end: a folder with EISDIR, the rest with
// ENOTSUP. The open itself never blocks.
std::expected<RegularFile, std::error_code> open_regular_file(const fs::path& path);

// The whole regular file as bytes, every byte of it (NULs included). A file of
// more than `limit` bytes fails with EFBIG; non-regular files as above.
std::expected<std::string, std::error_code> read_file(const fs::path& path,
                                                      std::size_t limit = kMaxReadBytes);

// Replaces `target` with exactly `bytes` in one step: the bytes go to a
// temporary sibling of its own (target + ".ts-tmp." and a unique suffix,
// created exclusively), are flushed to stable storage, and the sibling is
// renamed over the target. The temporary is removed on every failure, and
// temporaries of this target left by a killed writer are removed by the next
// write; a live writer holds a lock on its own, so it is never disturbed.
// Writes of one target within this process are serialised.
// Fails with "Couldn't write {target}: {error}"; the target is then unchanged.
Result<void> write_atomic(const fs::path& target, std::string_view bytes);

// An advisory lock (flock) on a folder itself, held until the handle goes;
// it serialises work on that folder across threads and processes, and needs
// no lock file beside the user's files. A process that dies releases it.
// Best effort: when the folder can't be opened or locked (gone, no
// permission, a file system without locks) the handle is empty and the caller
// goes on unlocked, where the work itself then fails or succeeds as before.
enum class LockMode { shared, exclusive };
FileHandle lock_folder(const fs::path& folder, LockMode mode);

// An exclusive advisory lock (flock) on a lock file of its own, made when
// missing, held until the handle goes; a process that dies releases it. A
// folder, a link or anything but a regular file at the path is an error,
// never work done without the lock. `on_wait` is called once when another
// holder makes it wait.
std::expected<FileHandle, std::error_code> lock_file(const fs::path& file,
                                                     const std::function<void()>& on_wait);

// Creates the folder and every missing parent with 0777 before the umask.
// An existing folder is fine.
std::expected<void, std::error_code> create_folders(const fs::path& folder);

// Creates `folder` and its missing parents, but only below `root`, which
// must already be a folder: `root` itself is never made again, so a folder
// the user removed or moved stays gone (ENOENT). `folder` must lie inside it.
std::expected<void, std::error_code> create_folders_within(const fs::path& root,
                                                           const fs::path& folder);

// The same, but no folder on the way below `root` may be a symbolic link
// (ELOOP) or anything but a folder (ENOTDIR): what is made inside `folder`
// stays inside `root`, whatever was put in the way.
std::expected<void, std::error_code> create_real_folders_within(const fs::path& root,
                                                                const fs::path& folder);

// What is at a path itself: a symbolic link is a link, never followed.
enum class EntryKind { none, folder, file, link, other };
EntryKind entry_kind(const fs::path& path);

// The first thing on the way from `root` down to `root / relative` (the last
// component included) that is neither a real folder nor a regular file: a
// link, a FIFO, a socket or a device. Empty when the way is clear (a regular
// file where a folder is due fails the write that meets it on its own).
std::optional<fs::path> blocked_way(const fs::path& root, const fs::path& relative);

// create_folders, failing with "Couldn't create {shown}: {error}".
Result<void> create_folders_or_fail(const fs::path& folder, const fs::path& shown);
inline Result<void> create_folders_or_fail(const fs::path& folder) {
  return create_folders_or_fail(folder, folder);
}

// Metadata that follows symbolic links; any failure to ask counts as false.
bool is_folder(const fs::path& path);
bool is_regular_file(const fs::path& path);
// True when something exists at the path (a dangling link does not count).
bool exists_following_links(const fs::path& path);

// The same two questions for a path held as text, for loops over thousands
// of paths: building an fs::path splits and copies every component first.
bool is_folder_text(const std::string& path);
bool is_regular_file_text(const std::string& path);

}  // namespace tessarine
