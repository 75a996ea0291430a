// One window on the system web view for any embedded page: the caller
// describes it (identity, size, page files, content security policy, drawing,
// the bridge behind it, test hooks) and the window runs until it closes.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/embedded.hpp"
#include "bridge/bridge.hpp"
#include "webwindow/test_hooks.hpp"

namespace tessarine {

// An event's payload as the JSON text the page receives: a value written
// compactly, or text a module has written itself (a large document that was
// never built as a value).
struct EventPayload {
  EventPayload(const Json& value);  // NOLINT: implicit, so any value is a payload
  static EventPayload from_text(std::string json_text);

  std::string text;

 private:
  EventPayload() = default;
};

// Takes an event name and its payload; may be called from any thread and
// never waits for the page.
using PageEventSink = std::function<void(std::string_view name, EventPayload payload)>;

struct WindowDescription {
  // Names the window's class and application id, so desktops match it to
  // its .desktop file and icon.
  std::string app_id;
  // The application's name for the desktop and for WebKitWebDriver sessions.
  std::string product_name;
  std::string title;
  // Who the page's bridge sentences name ("the launcher").
  std::string owner;
  // The web view's size; a fixed window can't be resized or maximised.
  int width = 0;
  int height = 0;
  bool resizable = false;
  // Served from app://localhost/, "index.html" first.
  std::span<const EmbeddedFile> page_files;
  // Sent with every page file.
  std::string content_security_policy;
  // WebGL for the page (composited on the CPU either way).
  bool webgl = false;
  // The command whose answer means the first screen can be drawn, for the
  // first-screen report.
  std::string first_screen_command;
  // Prefix of the start-up failure sentences ("Tessarine could not start").
  std::string start_failure;
  WindowTestHooks hooks;
};

// The bridge behind the page, made once the window's event sink exists.
using BridgeMaker = std::function<std::unique_ptr<Bridge>(PageEventSink events)>;

// Runs the window until it closes; gives the process's exit status. Start-up
// failures are one sentence on standard error and a non-zero status.
int run_web_window(const WindowDescription& description, const BridgeMaker& make_bridge);

}  // namespace tessarine
