#include "base/platform.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tessarine {

const PlatformFacts& platform_facts(Os os) {
  static constexpr PlatformFacts kMacos{
      .obsidian_registry = "Library/Application Support/obsidian/obsidian.json",
      .settings_root = "Library/Application Support",
      .documents = "Documents",
      .url_opener = "open",
  };
  static constexpr PlatformFacts kLinux{
      .obsidian_registry = ".config/obsidian/obsidian.json",
      .settings_root = ".local/share",
      .documents = "Documents",
      .url_opener = "xdg-open",
  };
  return os == Os::macos ? kMacos : kLinux;
}

Os current_os() {
#if defined(__APPLE__)
  return Os::macos;
#else
  return Os::linux_desktop;
#endif
}

std::optional<std::filesystem::path> home_from_environment() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto home = home_from_environment()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace tessarine
