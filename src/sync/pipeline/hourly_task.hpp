// The hourly background sync: `canvas --quiet` of the installed engine, run
// once an hour by whatever scheduler the computer offers (a systemd user
// timer, else a crontab line on Linux; a LaunchAgent on macOS). Installing
// and removing are both idempotent, and removing takes away only what
// installing made.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/platform.hpp"
#include "base/result.hpp"

namespace tessarine {

// The summary lines a run ends with.
inline constexpr std::string_view kHourlySyncOn = "Hourly Canvas sync is on.";
inline constexpr std::string_view kHourlySyncOff = "Hourly Canvas sync is off.";

// Everything the installer needs to know about this computer. Tests build
// their own (a temporary home, a forced macOS) and put recording fakes of
// `systemctl`, `crontab` and `launchctl` first on PATH.
struct HourlyTaskPlace {
  Os os = current_os();
  std::filesystem::path home;
  // Absolute path of the engine program the task runs.
  std::filesystem::path engine;
  // The account's id, for launchctl's gui/{uid} domain.
  unsigned uid = 0;
};

// This process's own: current OS, home folder, own executable, real uid.
// Fails when there is no home folder or the executable's path is unknown.
Result<HourlyTaskPlace> hourly_task_place_of_this_process();

// Each answers its summary line (kHourlySyncOn / kHourlySyncOff), or fails
// with the sentence the student reads (without the "PROBLEM: " prefix, which
// the caller's log adds).
Result<std::string> install_hourly_task(const HourlyTaskPlace& place);
Result<std::string> uninstall_hourly_task(const HourlyTaskPlace& place);

}  // namespace tessarine
