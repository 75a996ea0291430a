// tessarine-automation: the launcher's window for end-to-end tests, driven by
// WebKitWebDriver. Built for tests only and never installed; the shipped
// `tessarine` takes no arguments.
//
// Options (WebKitWebDriver passes them from the capabilities'
// "webkitgtk:browserOptions" "args"; a given binary gets no default ones):
//   --automation          accepted and ignored: automation is always allowed here
//   --api-base URL        the service base address (the defaults document
//                         becomes {"apiBase": URL})
//   --ca-file PEM         the only trusted roots for the service client
//   --engine FILE         the engine to carry instead of the built-in one
//   --pick-folder PATH    the folder picker answers PATH every time
//   --pick-cancel         the folder picker answers null (cancelled) every time
//   --pick-from FILE      the folder picker reads FILE at each pick: its first
//                         line is the answer; a missing or empty FILE answers
//                         null. A test rewrites FILE between picks.
//   --report-ready        prints "first-screen" on standard output once
//                         get_state is answered and the page's first screen drawn
// Without a --pick-* option the system's panel is shown, as in the product.
// A bad option or an unreadable file: one sentence on standard error, exit 2.
#include <cstdio>
#include <string>
#include <vector>

#include "app/automation_options.hpp"
#include "app/launcher_window.hpp"

int main(int argc, char** argv) {
  using namespace tessarine;
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto options = parse_automation_options(args);
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().message.c_str());
    return 2;
  }
  auto overrides = load_replacements(*options);
  if (!overrides) {
    std::fprintf(stderr, "%s\n", overrides.error().message.c_str());
    return 2;
  }
  LauncherWindowOptions window;
  window.hooks = WindowTestHooks{
      .automation = true, .picker = options->picker, .report_first_screen = options->report_ready};
  window.adjust_context = [&](Context& context) { apply_replacements(context, *overrides); };
  return run_launcher_window(window);
}
