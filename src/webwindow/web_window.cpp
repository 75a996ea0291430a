#include "webwindow/web_window.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "base/json.hpp"

#include "webwindow/main_thread.hpp"
#include "webwindow/page_channel.hpp"
#include "webwindow/page_files.hpp"
#include "webwindow/page_view.hpp"

namespace tessarine {

namespace {

struct Window {
  GtkWindow* window = nullptr;
  PageView page;
};

struct AutomationTarget {
  WebKitWebView* view;
  std::string name;
};

// The automation session asks for the view it drives: ours, the only one.
GtkWidget* hand_view_to_session(WebKitAutomationSession*, gpointer target) {
  return GTK_WIDGET(static_cast<AutomationTarget*>(target)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer target) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, static_cast<AutomationTarget*>(target)->name.c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_view_to_session), target);
}

Result<Window> open_window(const WindowDescription& description, PageChannel& channel,
                           const Bridge& bridge) {
  Window made;
  made.page =
      make_page_view(PageSource{.files = description.page_files,
                                .content_security_policy = description.content_security_policy},
                     description.hooks.automation, description.webgl);
  if (!made.page.view) return fail("the web view could not be created");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("the window could not be created");
  made.window = GTK_WINDOW(window);
  gtk_window_set_title(made.window, description.title.c_str());
  // A header bar keeps the title bar dark under every window manager; the
  // system's own controls stay (close, minimise; maximise goes with resizing).
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), description.title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_window_set_titlebar(made.window, header);
  gtk_window_set_resizable(made.window, description.resizable ? TRUE : FALSE);
  gtk_window_set_position(made.window, GTK_WIN_POS_CENTER);
  if (description.resizable) {
    // A starting size the user may change, not a minimum.
    gtk_window_set_default_size(made.window, description.width, description.height);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(made.page.view), description.width, description.height);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(made.page.view));

  // Closing the only window ends the process.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (description.hooks.automation) {
    // Lives as long as the process: the session may ask for the view any time.
    auto* target = new AutomationTarget{made.page.view, description.product_name};
    g_signal_connect(made.page.context, "automation-started", G_CALLBACK(on_automation_started),
                     target);
    // Ending a session closes the view; without quitting, it fails with "no such window".
    g_signal_connect(made.page.view, "close", G_CALLBACK(gtk_main_quit), nullptr);
  }

  channel.attach(made.window, made.page.view, made.page.messages, bridge);
  webkit_web_view_load_uri(made.page.view, std::string(kEntryUri).c_str());
  gtk_widget_show_all(window);
  gtk_window_present(made.window);
  return made;
}

}  // namespace

EventPayload::EventPayload(const Json& value) : text(to_compact_json(value)) {}

EventPayload EventPayload::from_text(std::string json_text) {
  EventPayload payload;
  payload.text = std::move(json_text);
  return payload;
}

int run_web_window(const WindowDescription& description, const BridgeMaker& make_bridge) {
  g_set_prgname(description.app_id.c_str());
  g_set_application_name(description.product_name.c_str());

  if (find_embedded(description.page_files, "index.html").empty()) {
    std::fprintf(stderr, "%s: the page's files are missing.\n", description.start_failure.c_str());
    return EXIT_FAILURE;
  }
  // No arguments go to GTK: a window takes its description, nothing else.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: no display could be opened.\n", description.start_failure.c_str());
    return EXIT_FAILURE;
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  gtk_window_set_default_icon_name(description.app_id.c_str());

  ChannelOptions channel_options{.owner = description.owner,
                                 .picker = description.hooks.picker,
                                 .first_screen_command = description.first_screen_command,
                                 .on_first_screen = {}};
  if (description.hooks.report_first_screen) {
    channel_options.on_first_screen = [] {
      std::fputs("first-screen\n", stdout);
      std::fflush(stdout);
    };
  }
  auto channel = std::make_shared<PageChannel>(std::move(channel_options));
  const std::unique_ptr<Bridge> bridge = make_bridge(channel->event_sink());

  int status = EXIT_SUCCESS;
  Window window;
  // The window is made once the loop turns, as the page's requests need it.
  run_on_main([&] {
    auto opened = open_window(description, *channel, *bridge);
    if (!opened) {
      std::fprintf(stderr, "Failed to setup app: %s\n", opened.error().message.c_str());
      status = EXIT_FAILURE;
      gtk_main_quit();
      return;
    }
    window = *opened;
  });
  gtk_main();

  // Tasks still running on their own threads end with the process; nothing
  // of theirs reaches the page once the loop has stopped.
  if (window.page.messages) g_object_unref(window.page.messages);
  if (window.page.context) g_object_unref(window.page.context);
  return status;
}

}  // namespace tessarine
