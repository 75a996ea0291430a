#include "shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "base/embedded.hpp"
#include "base/platform.hpp"
#include "bridge/commands.hpp"
#include "launcher/carried.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_channel.hpp"
#include "shell/page_files.hpp"
#include "shell/page_view.hpp"

namespace tessarine {

namespace {

constexpr const char* kProductName = "Tessarine";
constexpr const char* kVersion = "1.0.0";
constexpr int kWidth = 460;
constexpr int kHeight = 640;

struct Window {
  GtkWindow* window = nullptr;
  PageView page;
};

// The automation session asks for the view it drives: ours, the only one.
GtkWidget* hand_view_to_session(WebKitAutomationSession*, gpointer view) {
  return GTK_WIDGET(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_view_to_session), view);
}

Result<Window> open_window(const ShellConfig& config, PageChannel& channel, const Bridge& bridge) {
  Window made;
  made.page = make_page_view(config.automation);
  if (!made.page.view) return fail("the web view could not be created");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("the window could not be created");
  made.window = GTK_WINDOW(window);
  gtk_window_set_title(made.window, kProductName);
  // A header bar keeps the title bar dark under every window manager; the
  // system's own controls stay (close, minimise; maximise goes with resizing).
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), kProductName);
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_window_set_titlebar(made.window, header);
  gtk_window_set_resizable(made.window, FALSE);
  gtk_window_set_position(made.window, GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(GTK_WIDGET(made.page.view), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(made.page.view));

  // Closing the only window ends the process.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (config.automation) {
    g_signal_connect(made.page.context, "automation-started", G_CALLBACK(on_automation_started),
                     made.page.view);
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

int run_shell(const ShellConfig& config) {
  // The identifier names the window's class and application id, so desktops
  // match it to app.tessarine.launcher.desktop and its icon.
  const std::string identifier(kAppIdentifier);
  g_set_prgname(identifier.c_str());
  g_set_application_name(kProductName);

  if (find_embedded(embedded_ui(), "index.html").empty()) {
    std::fprintf(stderr, "Tessarine could not start: the page's files are missing.\n");
    return EXIT_FAILURE;
  }
  // No arguments go to GTK: the launcher takes none.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Tessarine could not start: no display could be opened.\n");
    return EXIT_FAILURE;
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  gtk_window_set_default_icon_name(identifier.c_str());

  ChannelOptions channel_options{.picker = config.picker, .on_first_screen = {}};
  if (config.report_first_screen) {
    channel_options.on_first_screen = [] {
      std::fputs("first-screen\n", stdout);
      std::fflush(stdout);
    };
  }
  auto channel = std::make_shared<PageChannel>(std::move(channel_options));
  Context context = product_context(channel->event_sink());
  if (config.adjust_context) config.adjust_context(context);
  const Bridge bridge(launcher_commands(std::make_shared<const Context>(std::move(context))),
                      thread_per_task());

  int status = EXIT_SUCCESS;
  Window window;
  // The window is made once the loop turns, as the page's requests need it.
  run_on_main([&] {
    auto opened = open_window(config, *channel, bridge);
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
