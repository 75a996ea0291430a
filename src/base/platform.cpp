/*
 * Picks the per-platform path and program table from an OS value that is fixed at build time. It
 * also finds the running program's own path, through dyld on macOS and /proc on Linux. The home
 * folder comes from HOME first, with the user database as the fallback.
 */
#include "base/platform.hpp"

#include <pwd.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

namespace tessarine {

const PlatformFacts& platform_facts(Os os) {
  // Both tables are static constexpr, so the returned reference stays valid for the program's
  // whole life.
  static constexpr PlatformFacts kMacos{
      .obsidian_registry = "Library/Application Support/obsidian/obsidian.json",
      .settings_root = "Library/Application Support",
      .documents = "Documents",
      .url_opener = "open",
      .hourly_scheduler = HourlyScheduler::launch_agent,
      .hourly_task_folder = "Library/LaunchAgents",
  };
  static constexpr PlatformFacts kLinux{
      .obsidian_registry = ".config/obsidian/obsidian.json",
      .settings_root = ".local/share",
      .documents = "Documents",
      .url_opener = "xdg-open",
      .hourly_scheduler = HourlyScheduler::systemd_timer,
      .hourly_task_folder = ".config/systemd/user",
  };
  // Any Os other than macos gets the Linux table.
  return os == Os::macos ? kMacos : kLinux;
}

Os current_os() {
#if defined(__APPLE__)
  return Os::macos;
#else
  return Os::linux_desktop;
#endif
}

std::optional<std::filesystem::path> own_executable_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  // The first call, with a size of zero, only reports the needed buffer size in `size`; the second
  // call fills the buffer.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  // Trims at the first NUL. canonical then resolves links and relative components into an absolute
  // path.
  buffer.resize(buffer.find('\0'));
  std::error_code error;
  auto path = std::filesystem::canonical(buffer, error);
  if (error) return std::nullopt;
  return path;
#else
  std::error_code error;
  // /proc/self/exe is a link to the running binary.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !path.is_absolute()) return std::nullopt;
  // A program replaced on disk while it runs (an update) is named with this
  // suffix; the new file at the old path is the one to name.
  constexpr std::string_view kDeleted = " (deleted)";
  if (const std::string text = path.string(); text.ends_with(kDeleted)) {
    const std::filesystem::path replaced = text.substr(0, text.size() - kDeleted.size());
    // For example, "/opt/app/bin (deleted)" becomes "/opt/app/bin" when that file exists;
    // otherwise the link's own text is returned.
    if (std::filesystem::exists(replaced, error)) return replaced;
  }
  return path;
#endif
}

std::optional<std::filesystem::path> home_from_environment() {
  const char* home = std::getenv("HOME");
  // An empty HOME is treated the same as an unset one.
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto home = home_from_environment()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit; 16384 bytes are then used instead.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when no entry exists; that case, an error and an
  // empty folder all give nothing.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace tessarine
