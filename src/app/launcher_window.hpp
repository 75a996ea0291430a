// The launcher's one window: its page, identity and look, with the launcher's
// command table behind it. The shipped and the automation executables differ
// only in the options they pass.
#pragma once

#include <functional>

#include "launcher/context.hpp"
#include "webwindow/test_hooks.hpp"
#include "webwindow/web_window.hpp"

namespace tessarine {

struct LauncherWindowOptions {
  WindowTestHooks hooks;
  // Replaces carried pieces before the command table is built.
  std::function<void(Context&)> adjust_context;
};

// The window's description: "Tessarine", 460 x 640, fixed, dark, the page's
// content security policy.
WindowDescription launcher_window_description(const WindowTestHooks& hooks);

// Runs the launcher until its window closes; gives the process's exit status.
int run_launcher_window(const LauncherWindowOptions& options);

}  // namespace tessarine
