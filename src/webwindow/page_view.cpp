#include "webwindow/page_view.hpp"

#include <string>

#include "webwindow/page_files.hpp"

namespace tessarine {

namespace {

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  const PageSource& source = *static_cast<const PageSource*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto file = page_file_for(uri ? uri : "", source.files);
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                "%s is not one of the page's files.", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are part of the executable, so the stream needs no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      file->body.data(), static_cast<gssize>(file->body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->body.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const std::string content_type(file->content_type);
  const std::string& policy = source.content_security_policy;
  // The header block replaces every header, Content-Type included: without
  // it here, nosniff makes the stylesheet be refused.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!target || !is_app_uri(target)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                             gpointer) {
  return TRUE;
}

}  // namespace

PageView make_page_view(const PageSource& source, bool automation, bool webgl) {
  PageView page;
  // Ephemeral: the page keeps nothing, so WebKit writes no cache or storage
  // into the user's home.
  page.context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(page.context, TRUE);
  // One local page, never navigated away from: no caches worth their memory.
  webkit_web_context_set_cache_model(page.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (automation) webkit_web_context_set_automation_allowed(page.context, TRUE);

  const std::string scheme(kAppScheme);
  // The context keeps its own copy of the source for as long as it serves.
  webkit_web_context_register_uri_scheme(
      page.context, scheme.c_str(), serve_page_file, new PageSource(source),
      [](gpointer data) { delete static_cast<PageSource*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(page.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  page.messages = webkit_user_content_manager_new();
  page.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", page.context, "user-content-manager", page.messages,
      "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(page.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (webgl) webkit_settings_set_enable_webgl(settings, TRUE);
  // Pages are composited on the CPU. A small form shows sooner than with GL
  // compositing (over a second to set up under a software renderer) and
  // costs less memory; WebGL 2 is still offered, and under a software
  // renderer a WebGL page shows about twice the frames, since GL compositing
  // there costs as much again as drawing a simple scene.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(page.view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(page.view, "create", G_CALLBACK(refuse_new_view), nullptr);
  g_signal_connect(page.view, "context-menu", G_CALLBACK(refuse_context_menu), nullptr);
  return page;
}

}  // namespace tessarine
