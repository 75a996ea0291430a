// Every fact that differs between macOS and Linux, as a table chosen at build
// time. No other module spells a platform path.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessarine {

enum class Os { macos, linux_desktop };

// What runs the engine's hourly background sync.
enum class HourlyScheduler {
  launch_agent,   // launchd, from a property list in the folder below
  systemd_timer,  // a systemd user timer in the folder below; a crontab line without one
};

struct PlatformFacts {
  // Each path is relative to the home folder.
  std::string_view obsidian_registry;
  std::string_view settings_root;  // the launcher's identifier folder goes inside
  std::string_view documents;
  // The program that hands a URL to the application registered for its scheme.
  std::string_view url_opener;
  HourlyScheduler hourly_scheduler;
  std::string_view hourly_task_folder;
};

inline constexpr std::string_view kAppIdentifier = "app.tessarine.launcher";

const PlatformFacts& platform_facts(Os os);
Os current_os();
inline const PlatformFacts& current_platform() {
  return platform_facts(current_os());
}

// The absolute path of the running program, or nothing when the system
// does not say.
std::optional<std::filesystem::path> own_executable_path();

// HOME when it is set and not empty.
std::optional<std::filesystem::path> home_from_environment();
// HOME when set and not empty, else the account's home folder from the user
// database when that is not empty, else nothing.
std::optional<std::filesystem::path> home_folder();

}  // namespace tessarine
