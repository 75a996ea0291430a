#include "webwindow/page_channel.hpp"

#include <atomic>
#include <optional>

#include "base/json.hpp"
#include "webwindow/folder_picker.hpp"
#include "webwindow/main_thread.hpp"
#include "webwindow/page_files.hpp"

namespace tessarine {

namespace {

// One request's answer: holds the reply and its script context until it is
// sent. Main thread only, from construction to destruction, because WebKit
// objects must not be touched elsewhere.
class PendingAnswer {
 public:
  PendingAnswer(WebKitScriptMessageReply* reply, JSCContext* script)
      : reply_(webkit_script_message_reply_ref(reply)),
        script_(JSC_CONTEXT(g_object_ref(script))) {}
  ~PendingAnswer() {
    // An unanswered reply settles as undefined when its last reference goes.
    webkit_script_message_reply_unref(reply_);
    g_object_unref(script_);
  }
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  // The JSON text travels as a string that bridge.js parses, so every value,
  // null included, arrives exactly as the backend wrote it.
  void succeed(const std::string& json_text) {
    JSCValue* value = jsc_value_new_string(script_, json_text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }
  void refuse(const std::string& message) {
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
  }
  void send(const Result<std::string>& answer) {
    if (answer) {
      succeed(*answer);
    } else {
      refuse(answer.error().message);
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* script_;
};

// Carries a PendingAnswer from the thread that answers to the main thread.
// The bridge answers exactly once; should a reply be dropped unanswered, the
// answer is still released on the main thread.
class AnswerSlot {
 public:
  explicit AnswerSlot(PendingAnswer* pending) : pending_(pending) {}
  ~AnswerSlot() {
    if (PendingAnswer* pending = pending_.exchange(nullptr)) {
      run_on_main([pending] { delete pending; });
    }
  }
  AnswerSlot(const AnswerSlot&) = delete;
  AnswerSlot& operator=(const AnswerSlot&) = delete;

  void answer(Result<std::string> answer, std::function<void()> then) {
    PendingAnswer* pending = pending_.exchange(nullptr);
    if (!pending) return;
    run_on_main([pending, answer = std::move(answer), then = std::move(then)] {
      std::unique_ptr<PendingAnswer> owned(pending);
      owned->send(answer);
      if (then) then();
    });
  }

 private:
  std::atomic<PendingAnswer*> pending_;
};

std::string json_text(const Json& value) {
  return to_compact_json(value);
}

// Runs in the page's world; bridge.js defines the receiver before it posts
// "ready", and events are held until then.
constexpr const char* kDeliverEvent =
    "const deliver = globalThis.__tessarineBridgeEvent;"
    "if (typeof deliver === 'function') deliver(name, payload);";

// Two animation frames: the page has laid out and painted what its last
// answers asked for.
constexpr const char* kAfterTwoFrames =
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";

}  // namespace

PageChannel::PageChannel(ChannelOptions options) : options_(std::move(options)) {}

PageChannel::~PageChannel() {
  if (messages_) {
    if (message_handler_) g_signal_handler_disconnect(messages_, message_handler_);
    g_object_unref(messages_);
  }
}

PageEventSink PageChannel::event_sink() {
  std::weak_ptr<PageChannel> weak = weak_from_this();
  return [weak](std::string_view name, EventPayload payload) {
    // Written before it gets here, so the worker's value never crosses
    // threads; the weak reference is only locked on the main thread.
    run_on_main([weak, name = std::string(name), payload = std::move(payload.text)] {
      if (auto channel = weak.lock()) channel->send_event(name, payload);
    });
  };
}

void PageChannel::attach(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* messages,
                         const Bridge& bridge) {
  window_ = window;
  view_ = view;
  bridge_ = &bridge;
  messages_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(messages));
  webkit_user_content_manager_register_script_message_handler_with_reply(messages, kMessageHandler,
                                                                         nullptr);
  message_handler_ = g_signal_connect(
      messages, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
      G_CALLBACK(on_message), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

gboolean PageChannel::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<PageChannel*>(self)->handle(value, reply);
  return TRUE;
}

void PageChannel::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has no bridge.js yet: hold events until it says ready.
  if (event == WEBKIT_LOAD_STARTED) static_cast<PageChannel*>(self)->ready_ = false;
}

void PageChannel::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_unique<PendingAnswer>(reply, jsc_value_get_context(value));

  // Only the window's own page may call. The message does not say which
  // frame sent it; the navigation policy keeps every frame on the origin, and
  // this refuses anything while the view shows another address.
  const char* shown = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!shown || !is_app_uri(shown)) {
    pending->refuse("Only " + options_.owner + "'s own page may use the bridge.");
    return;
  }

  gchar* text = jsc_value_to_json(value, 0);
  std::optional<Json> message = text ? parse_json(text) : std::nullopt;
  g_free(text);
  if (!message || !message->is_object() || !message->contains("kind") ||
      !(*message)["kind"].is_string()) {
    pending->refuse("The page sent a request " + options_.owner + " doesn't understand.");
    return;
  }
  const std::string kind = (*message)["kind"].get<std::string>();

  if (kind == "invoke") {
    if (!message->contains("command") || !(*message)["command"].is_string()) {
      pending->refuse("The page sent a command without a name.");
      return;
    }
    const std::string command = (*message)["command"].get<std::string>();
    const Json args = message->contains("args") ? (*message)["args"] : Json::object();
    ++in_flight_;
    ++calls_seen_;
    auto slot = std::make_shared<AnswerSlot>(pending.release());
    std::weak_ptr<PageChannel> weak = weak_from_this();
    bridge_->call(command, args, [slot, weak, command](Result<std::string> answer) {
      slot->answer(std::move(answer), [weak, command] {
        if (auto channel = weak.lock()) channel->answered(command);
      });
    });
    return;
  }

  if (kind == "pick") {
    std::string title;
    if (message->contains("title") && (*message)["title"].is_string()) {
      title = (*message)["title"].get<std::string>();
    }
    auto answer = [pending = std::shared_ptr<PendingAnswer>(std::move(pending))](
                      std::optional<std::string> folder) {
      pending->succeed(folder ? json_text(Json(*folder)) : "null");
    };
    if (auto scripted = scripted_pick(options_.picker)) {
      answer(std::move(*scripted));
    } else {
      pick_folder(window_, title, std::move(answer));
    }
    return;
  }

  if (kind == "ready") {
    pending->succeed("null");
    page_ready();
    return;
  }

  pending->refuse("The page sent a request " + options_.owner + " doesn't understand.");
}

void PageChannel::send_event(const std::string& name, const std::string& payload) {
  if (!ready_ || !view_) {
    held_.emplace_back(name, payload);
    return;
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kDeliverEvent, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void PageChannel::page_ready() {
  ready_ = true;
  // In the order they were sent; a document that goes away mid-flush holds
  // the rest again.
  while (ready_ && !held_.empty()) {
    auto [name, payload] = std::move(held_.front());
    held_.pop_front();
    send_event(name, payload);
  }
}

void PageChannel::answered(const std::string& command) {
  --in_flight_;
  if (command == options_.first_screen_command) state_answered_ = true;
  check_first_screen();
}

void PageChannel::check_first_screen() {
  if (!options_.on_first_screen || first_screen_reported_ || checking_ || !state_answered_ ||
      in_flight_ > 0 || !view_) {
    return;
  }
  checking_ = true;
  // A round trip to the page first: script messages and this call's answer
  // share one ordered connection, so once it is back, every call the page
  // sent before it has been counted. Waiting the frames only then spares two
  // more for a call that left the page beside the one just answered.
  struct Probe {
    std::weak_ptr<PageChannel> channel;
    std::uint64_t calls_seen;
  };
  webkit_web_view_call_async_javascript_function(
      view_, "return null;", -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, nullptr)) {
          g_object_unref(value);
        }
        auto channel = probe->channel.lock();
        if (!channel) return;
        if (channel->calls_seen_ == probe->calls_seen && channel->in_flight_ == 0) {
          channel->wait_two_frames();
          return;
        }
        // The last answer starts the check again.
        channel->checking_ = false;
        if (channel->in_flight_ == 0) channel->check_first_screen();
      },
      new Probe{weak_from_this(), calls_seen_});
}

void PageChannel::wait_two_frames() {
  struct Check {
    std::weak_ptr<PageChannel> channel;
    std::uint64_t calls_seen;
  };
  auto* check = new Check{weak_from_this(), calls_seen_};
  webkit_web_view_call_async_javascript_function(
      view_, kAfterTwoFrames, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Check> check(static_cast<Check*>(data));
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, nullptr)) {
          g_object_unref(value);
        }
        auto channel = check->channel.lock();
        if (!channel) return;
        channel->checking_ = false;
        // A call that came in meanwhile changes the screen again: wait for it.
        if (channel->calls_seen_ == check->calls_seen && channel->in_flight_ == 0) {
          channel->first_screen_reported_ = true;
          channel->options_.on_first_screen();
        } else {
          channel->check_first_screen();
        }
      },
      check);
}

}  // namespace tessarine
