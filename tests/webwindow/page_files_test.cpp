// Which addresses are a page's own and which embedded file each answers with.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "base/embedded.hpp"
#include "webwindow/page_files.hpp"

namespace tessarine {
namespace {

// Only the app scheme with host exactly "localhost", no port and no user part counts; a path, a
// query or a fragment may follow. The false cases cover look-alike hosts, a port, user info, a
// host hidden after "@", other schemes and a single slash.
TEST(PageOrigin, OnlyTheAppsOwnOriginCounts) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost?from=start", true},
      {"app://localhost/main.js#top", true},
      {"app://localhost.example.com/index.html", false},
      {"app://localhost:8080/index.html", false},
      {"app://user@localhost/index.html", false},
      {"app://localhost@example.com/", false},
      {"app://example.com/index.html", false},
      {"app:/localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"data:text/html,<p>hi</p>", false},
      {"", false},
  };
  for (const auto& [uri, own] : cases) {
    EXPECT_EQ(is_app_uri(uri), own) << uri;
  }
}

// page_file_for looks up the address's path among these name and body pairs.
constexpr std::array<EmbeddedFile, 4> kPage{{
    {"index.html", "<!doctype html>"},
    {"main.js", "import './bridge.js';"},
    {"style.css", "body {}"},
    {"bridge.js", "export {};"},
}};

// A bare origin or "/" answers index.html. The query and the fragment are dropped before the
// lookup, and the type follows the file's extension.
TEST(PageFiles, EachAddressAnswersItsFileWithItsType) {
  struct Case {
    const char* uri;
    std::string_view body;
    std::string_view type;
  };
  const Case cases[] = {
      {"app://localhost/index.html", "<!doctype html>", "text/html; charset=utf-8"},
      {"app://localhost/", "<!doctype html>", "text/html; charset=utf-8"},
      {"app://localhost", "<!doctype html>", "text/html; charset=utf-8"},
      {"app://localhost/main.js", "import './bridge.js';", "text/javascript; charset=utf-8"},
      {"app://localhost/bridge.js?v=2", "export {};", "text/javascript; charset=utf-8"},
      {"app://localhost/style.css#x", "body {}", "text/css; charset=utf-8"},
  };
  for (const auto& [uri, body, type] : cases) {
    const auto file = page_file_for(uri, kPage);
    ASSERT_TRUE(file) << uri;
    EXPECT_EQ(file->body, body) << uri;
    EXPECT_EQ(file->content_type, type) << uri;
  }
}

// The name after the origin's slash must match an entry exactly. There is no resolving of "..", no
// collapsing of slashes, no subfolders, no case folding, no trailing slash and no
// percent-decoding, and a foreign origin is refused even for a known name.
TEST(PageFiles, AnythingElseIsNotServed) {
  const char* const refused[] = {
      "app://localhost/missing.js",
      "app://localhost/../index.html",
      "app://localhost//index.html",
      "app://localhost/ui/index.html",
      "app://localhost/INDEX.HTML",
      "app://localhost/index.html/",
      "app://localhost/%69ndex.html",
      "app://example.com/index.html",
      "app://localhost.example.com/index.html",
      "http://localhost/index.html",
  };
  for (const char* uri : refused) {
    EXPECT_FALSE(page_file_for(uri, kPage)) << uri;
  }
}

// Unknown extensions get octet-stream, so no text is served as script; a bare "js" is a name, not
// an extension.
TEST(PageFiles, UnknownExtensionsAreNeverSniffedAsScript) {
  EXPECT_EQ(content_type_for("notes.txt"), "application/octet-stream");
  EXPECT_EQ(content_type_for("js"), "application/octet-stream");
  EXPECT_EQ(content_type_for("icon.svg"), "image/svg+xml");
}

}  // namespace
}  // namespace tessarine
