#include "webwindow/page_files.hpp"

#include <array>
#include <utility>

namespace tessarine {

namespace {

// Everything after the origin, up to the query or fragment.
std::optional<std::string_view> path_on_origin(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return std::nullopt;
  std::string_view rest = uri.substr(kAppOrigin.size());
  if (rest.empty()) return std::string_view("/");
  if (rest.front() == '?' || rest.front() == '#') return std::string_view("/");
  if (rest.front() != '/') return std::nullopt;  // another host or a port
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  return path_on_origin(uri).has_value();
}

std::string_view content_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (name.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<PageFile> page_file_for(std::string_view uri, std::span<const EmbeddedFile> files) {
  const auto path = path_on_origin(uri);
  if (!path) return std::nullopt;
  std::string_view name = path->substr(1);
  if (name.empty()) name = "index.html";
  // Names are compared whole against the embedded table, so no path form
  // ("..", "%2e", "//") can reach anything else.
  for (const auto& file : files) {
    if (file.name == name) return PageFile{content_type_for(name), file.data};
  }
  return std::nullopt;
}

}  // namespace tessarine
