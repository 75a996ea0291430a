// The native half of the page's bridge: requests posted by ui/bridge.js
// (commands, the folder picker, "ready"), their answers, and events to the page.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/bridge.hpp"
#include "webwindow/test_hooks.hpp"
#include "webwindow/web_window.hpp"

namespace tessarine {

// The name bridge.js posts to: window.webkit.messageHandlers.bridge.
inline constexpr const char* kMessageHandler = "bridge";

struct ChannelOptions {
  // Who the channel's own sentences name ("the launcher").
  std::string owner;
  PickerScript picker;  // the automation build's scripted answers
  // The command whose answer lets the page draw its first screen.
  std::string first_screen_command;
  // Called once, when that command has been answered and the page has drawn
  // two frames with no call outstanding: its first screen is up.
  std::function<void()> on_first_screen;
};

// Lives on the main thread, as long as the main loop turns.
class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  explicit PageChannel(ChannelOptions options);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Callable from any thread, never waits for the page.
  PageEventSink event_sink();

  // Starts answering the view's requests. The bridge must outlive the channel.
  void attach(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* messages,
              const Bridge& bridge);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  void send_event(const std::string& name, const std::string& payload);
  void page_ready();
  void answered(const std::string& command);
  void check_first_screen();
  void wait_two_frames();

  ChannelOptions options_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* messages_ = nullptr;
  gulong message_handler_ = 0;
  const Bridge* bridge_ = nullptr;

  // Events wait here until the current document's bridge.js says it is ready.
  bool ready_ = false;
  std::deque<std::pair<std::string, std::string>> held_;

  // First-screen tracking, for the automation build's report.
  bool state_answered_ = false;
  bool first_screen_reported_ = false;
  bool checking_ = false;
  int in_flight_ = 0;
  std::uint64_t calls_seen_ = 0;
};

}  // namespace tessarine
