// Start-up of the desktop launcher: identity, the bridge, the one window and
// its main loop. The shipped and the automation executables differ only in
// the configuration they pass.
#pragma once

#include <functional>

#include "launcher/context.hpp"
#include "shell/automation_options.hpp"

namespace tessarine {

struct ShellConfig {
  // The automation build: WebKitWebDriver may drive the view; never shipped.
  bool automation = false;
  PickerScript picker;
  // Prints "first-screen" on standard output once the page's first screen is
  // drawn (for the start-up benchmark).
  bool report_first_screen = false;
  // Replaces carried pieces before the bridge is built.
  std::function<void(Context&)> adjust_context;
};

// Runs the launcher until its window closes; gives the process's exit status.
int run_shell(const ShellConfig& config);

}  // namespace tessarine
