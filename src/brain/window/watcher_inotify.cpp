// The Linux backend of VaultWatcher: one inotify watch per folder, since
// inotify does not watch a tree; folders that appear later get theirs as
// their creation is read.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "brain/window/obsidian_workspace.hpp"
#include "brain/window/watcher.hpp"

namespace tessarine::brain {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR | IN_DONT_FOLLOW;
// A burst ends after this much quiet, and is answered at the latest this
// long after it began.
constexpr auto kQuiet = std::chrono::milliseconds(150);
// Obsidian rewrites its workspace file in place or by renaming a new one over it.
constexpr std::uint32_t kWorkspaceEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr auto kLongest = std::chrono::milliseconds(800);

class InotifyWatcher final : public VaultWatcher {
 public:
  explicit InotifyWatcher(int fd) : fd_(fd) {}
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;
  ~InotifyWatcher() override { ::close(fd_); }

  // Watches `folder` and every folder below it whose name has no leading
  // dot. A folder that can't be watched (gone already, or past the system's
  // watch limit) leaves the rest watched; the error is the top folder's.
  std::error_code watch_tree(const std::filesystem::path& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents);
    if (wd < 0) return {errno, std::generic_category()};
    folders_[wd] = folder;
    if (root_wd_ < 0) {
      root_wd_ = wd;
      watch_obsidian_folder(folder);
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      const auto name = it->path().filename().string();
      if (name.starts_with('.')) continue;
      std::error_code type_error;
      if (it->is_directory(type_error) && !it->is_symlink(type_error)) (void)watch_tree(it->path());
    }
    return {};
  }

  VaultChanges wait_for_change(std::chrono::milliseconds timeout) override {
    VaultChanges changes;
    if (!read_events(timeout, changes)) return changes;
    // Let the burst finish: more events within kQuiet extend it, up to kLongest.
    const auto began = Clock::now();
    while (Clock::now() - began < kLongest) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(kLongest - (Clock::now() - began));
      if (!read_events(std::min<std::chrono::milliseconds>(kQuiet, left), changes)) break;
    }
    return changes;
  }

 private:
  // Only Obsidian's own folder among the hidden ones, and only its top.
  void watch_obsidian_folder(const std::filesystem::path& vault) {
    const auto folder = vault / kObsidianFolder;
    obsidian_wd_ = ::inotify_add_watch(fd_, folder.c_str(), kWorkspaceEvents);
  }

  // Waits up to `timeout` for events; true when one of them matters.
  bool read_events(std::chrono::milliseconds timeout, VaultChanges& changes) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{fd_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      if (drain(changes)) return true;
      if (left <= 0) return false;
    }
  }

  // Reads what is queued; true when any event is about a visible name or
  // the workspace file.
  bool drain(VaultChanges& changes) {
    alignas(inotify_event) char buffer[16384];
    bool relevant = false;
    while (true) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          relevant = changes.notes = changes.workspace = true;
          continue;
        }
        const std::string_view name = event->len > 0 ? event->name : "";
        if (event->wd == obsidian_wd_ && obsidian_wd_ >= 0) {
          if (event->mask & IN_IGNORED) {
            obsidian_wd_ = -1;
          } else if (std::ranges::find(kWorkspaceFiles, name) != std::end(kWorkspaceFiles)) {
            relevant = changes.workspace = true;
          }
          continue;
        }
        const auto folder = folders_.find(event->wd);
        if (event->mask & IN_IGNORED) {
          if (folder != folders_.end()) folders_.erase(folder);
          continue;
        }
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
          relevant = changes.notes = true;
          continue;
        }
        // Obsidian's folder made after the watch began (a vault opened in
        // Obsidian for the first time).
        if (event->wd == root_wd_ && name == kObsidianFolder && obsidian_wd_ < 0 &&
            (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
            folder != folders_.end()) {
          watch_obsidian_folder(folder->second);
          relevant = changes.workspace = true;
          continue;
        }
        if (name.empty() || name.starts_with('.')) continue;
        relevant = changes.notes = true;
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
            folder != folders_.end()) {
          (void)watch_tree(folder->second / name);
        }
      }
    }
    return relevant;
  }

  int fd_;
  int root_wd_ = -1;
  int obsidian_wd_ = -1;
  std::unordered_map<int, std::filesystem::path> folders_;
};

}  // namespace

Result<std::unique_ptr<VaultWatcher>> watch_vault(const std::filesystem::path& vault) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    return fail("Couldn't watch " + vault.string() + " for changes: " + std::strerror(errno) + ".");
  }
  auto watcher = std::make_unique<InotifyWatcher>(fd);
  if (const auto error = watcher->watch_tree(vault)) {
    return fail("Couldn't watch " + vault.string() + " for changes: " + error.message() + ".");
  }
  return std::unique_ptr<VaultWatcher>(std::move(watcher));
}

}  // namespace tessarine::brain
