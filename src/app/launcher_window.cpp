/*
 * Builds the launcher window's fixed description and runs it. run_launcher_window hands
 * run_web_window a factory that receives the page's event sink. The factory makes the product
 * context and lets the caller's hook replace pieces of it. It then puts the launcher command
 * table, over a shared read-only context, into a Bridge with thread_per_task().
 */
#include "app/launcher_window.hpp"

#include <memory>
#include <string>

#include "app/launcher_page.hpp"
#include "base/platform.hpp"
#include "launcher/carried.hpp"
#include "launcher/commands.hpp"
#include "webwindow/web_window.hpp"

namespace tessarine {

namespace {

// The bridge travels over script messages, which the policy does not govern,
// so the page needs no connection at all.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'none'";

}  // namespace

// Only the test hooks vary between callers; every other field is the same for the shipped and the
// automation executable.
WindowDescription launcher_window_description(const WindowTestHooks& hooks) {
  return WindowDescription{
      .app_id = std::string(kAppIdentifier),
      .product_name = "Tessarine",
      .title = "Tessarine",
      .owner = "the launcher",
      .width = 460,
      .height = 640,
      .resizable = false,
      .page_files = embedded_launcher_page(),
      .content_security_policy = kContentSecurityPolicy,
      .webgl = false,
      .first_screen_command = "get_state",
      .start_failure = "Tessarine could not start",
      .hooks = hooks,
  };
}

int run_launcher_window(const LauncherWindowOptions& options) {
  return run_web_window(launcher_window_description(options.hooks), [&](PageEventSink events) {
    Context context = product_context(std::move(events));
    // The hook must run here, before the context is moved into a shared const pointer; after that
    // nothing in it can be replaced.
    if (options.adjust_context) options.adjust_context(context);
    return std::make_unique<Bridge>(
        launcher_commands(std::make_shared<const Context>(std::move(context))), thread_per_task());
  });
}

}  // namespace tessarine
