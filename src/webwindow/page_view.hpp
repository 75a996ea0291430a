// The web view that shows a page: its own web context with the page's
// origin, a sandboxed web process, and nothing that leaves the origin.
#pragma once

#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "base/embedded.hpp"

namespace tessarine {

struct PageView {
  WebKitWebContext* context = nullptr;           // owned
  WebKitUserContentManager* messages = nullptr;  // owned
  WebKitWebView* view = nullptr;                 // floating until packed into the window
};

// What the origin serves: the page's files, each sent with the policy.
struct PageSource {
  std::span<const EmbeddedFile> files;
  std::string content_security_policy;
};

// `automation` makes a view that WebKitWebDriver may drive (test build only);
// `webgl` offers the page WebGL, which a simple page is better without. The
// source must outlive the view's context.
PageView make_page_view(const PageSource& source, bool automation, bool webgl);

}  // namespace tessarine
