// The web view that shows the page: its own web context with the page's
// origin, a sandboxed web process, and nothing that leaves the origin.
#pragma once

#include <webkit2/webkit2.h>

namespace tessarine {

struct PageView {
  WebKitWebContext* context = nullptr;           // owned
  WebKitUserContentManager* messages = nullptr;  // owned
  WebKitWebView* view = nullptr;                 // floating until packed into the window
};

// `automation` makes a view that WebKitWebDriver may drive (test build only).
PageView make_page_view(bool automation);

}  // namespace tessarine
