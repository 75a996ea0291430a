// The Linux backend of VaultWatcher: one inotify watch per folder, since
// inotify does not watch a tree; folders that appear later get theirs as
// their creation is read.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "brain/watcher.hpp"

namespace tessarine::brain {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR | IN_DONT_FOLLOW;
// A burst ends after this much quiet, and is answered at the latest this
// long after it began.
constexpr auto kQuiet = std::chrono::milliseconds(150);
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

  bool wait_for_change(std::chrono::milliseconds timeout) override {
    if (!read_events(timeout)) return false;
    // Let the burst finish: more events within kQuiet extend it, up to kLongest.
    const auto began = Clock::now();
    while (Clock::now() - began < kLongest) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(kLongest - (Clock::now() - began));
      if (!read_events(std::min<std::chrono::milliseconds>(kQuiet, left))) break;
    }
    return true;
  }

 private:
  // Waits up to `timeout` for events; true when one of them matters.
  bool read_events(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{fd_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      if (drain()) return true;
      if (left <= 0) return false;
    }
  }

  // Reads what is queued; true when any event is about a visible name.
  bool drain() {
    alignas(inotify_event) char buffer[16384];
    bool relevant = false;
    while (true) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          relevant = true;
          continue;
        }
        const auto folder = folders_.find(event->wd);
        if (event->mask & IN_IGNORED) {
          if (folder != folders_.end()) folders_.erase(folder);
          continue;
        }
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
          relevant = true;
          continue;
        }
        const std::string_view name = event->len > 0 ? event->name : "";
        if (name.empty() || name.starts_with('.')) continue;
        relevant = true;
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
            folder != folders_.end()) {
          (void)watch_tree(folder->second / name);
        }
      }
    }
    return relevant;
  }

  int fd_;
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
