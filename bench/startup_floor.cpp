// startup_floor: what any GTK + WebKitGTK window needs before its first
// screen, for bench/startup_bench.sh to measure the launcher against. One
// window as the launcher's (size, header bar, dark theme, sandboxed web
// process, ephemeral context, CPU compositing), one web view, and the
// launcher's page made inline: its markup and stylesheet in one string, a
// few lines of script that draw the screen a fresh launcher shows, and one
// script message after two animation frames. No bridge, no scheme, no files,
// no settings: whatever the launcher takes beyond this is its own.
//
// Prints "first-screen" on standard output when the message arrives, as
// tessarine-automation does with --report-ready, and runs until killed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "startup_floor_page.hpp"

namespace {

using tessarine::find_embedded;

// The vault screen of a launcher with no vaults and no settings, as main.js
// leaves it, then the same two frames the launcher's report waits for.
constexpr std::string_view kFirstScreenScript = R"(<script>
document.getElementById("screen-loading").hidden = true;
document.getElementById("screen-vault").hidden = false;
document.getElementById("step").textContent = "Step 1 of 2 \u00b7 Choose a vault";
document.getElementById("vault-list").hidden = true;
document.getElementById("vault-empty").hidden = false;
requestAnimationFrame(() => requestAnimationFrame(() =>
  window.webkit.messageHandlers.floor.postMessage("first-screen")));
</script>)";

void replace_once(std::string& text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

// Every script element the page names, whatever its attributes: the floor
// has no files to load them from.
void drop_scripts(std::string& text) {
  constexpr std::string_view kOpen = "<script", kClose = "</script>";
  for (auto at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at)) {
    const auto end = text.find(kClose, at);
    if (end == std::string::npos) break;
    text.erase(at, end + kClose.size() - at);
  }
}

// The launcher's index.html with its stylesheet inlined and its module
// scripts swapped for the inline first screen.
std::string inline_page() {
  const auto files = tessarine::embedded_startup_floor_page();
  std::string page(find_embedded(files, "index.html"));
  std::string style = "<style>";
  style.append(find_embedded(files, "style.css"));
  style.append("</style>");
  replace_once(page, R"(<link rel="stylesheet" href="style.css">)", style);
  drop_scripts(page);
  replace_once(page, "</body>", std::string(kFirstScreenScript) + "</body>");
  return page;
}

void on_first_screen(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::fputs("first-screen\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  g_set_prgname("app.tessarine.floor");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("startup_floor: no display could be opened.\n", stderr);
    return EXIT_FAILURE;
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitUserContentManager* messages = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(messages, "floor");
  g_signal_connect(messages, "script-message-received::floor", G_CALLBACK(on_first_screen),
                   nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", messages, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), "Floor");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(window), header);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(GTK_WIDGET(view), 460, 640);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  const std::string page = inline_page();
  webkit_web_view_load_html(view, page.c_str(), "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return EXIT_SUCCESS;
}
