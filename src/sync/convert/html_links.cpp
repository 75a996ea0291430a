/*
 * Reads Canvas addresses out of HTML attribute values. A value is cleaned and resolved to an
 * absolute address against the Canvas origin. The path of an address on that host is then split
 * into segments and matched against course file, course page and media attachment shapes.
 * Addresses on another host or port match nothing, and ids are accepted only as plain decimal
 * digits.
 */
#include "sync/convert/html_links.hpp"

#include <charconv>
#include <vector>

#include "base/address.hpp"
#include "base/text.hpp"

namespace tessarine::html_links {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Browsers drop tabs and line breaks anywhere in an address, and spaces and
// control characters at its ends.
std::string clean_href(std::string_view href) {
  std::size_t begin = 0;
  std::size_t end = href.size();
  while (begin < end && static_cast<unsigned char>(href[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(href[end - 1]) <= ' ') --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (href[i] != '\t' && href[i] != '\n' && href[i] != '\r') out += href[i];
  }
  return out;
}

std::optional<long long> parse_id(std::string_view digits) {
  // Eighteen digits always fit a long long, so from_chars cannot overflow; empty text, signs and
  // 19 or more digits give nothing.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  long long value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // `<=` keeps the empty segment after a trailing slash: "/a/" gives "", "a", "", and an empty
  // path gives one empty segment.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    out.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// The path of an absolute address on the Canvas host, without its query
// and fragment; nothing for addresses elsewhere.
std::optional<std::string_view> path_on_host(std::string_view absolute,
                                             const std::optional<Origin>& origin) {
  if (!origin) return std::nullopt;
  const auto at_origin = parse_origin(absolute);
  // Only host and port are compared; the scheme may differ.
  if (!at_origin || at_origin->host != origin->host || at_origin->port != origin->port) {
    return std::nullopt;
  }
  const std::string_view path = after_authority(absolute);
  // "/courses/1/files/2?wrap=1" gives "/courses/1/files/2".
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

std::string absolute_url(std::string_view href, const std::optional<Origin>& origin,
                         bool for_image) {
  std::string url = clean_href(href);
  // An empty value or a bare fragment resolves to nothing.
  if (url.empty() || url[0] == '#') return {};
  if (const auto scheme = scheme_of(url)) {
    if (*scheme == "http" || *scheme == "https") {
      // An http or https address is kept only when its origin parses.
      return parse_origin(url) ? url : std::string();
    }
    if (for_image) {
      const std::string head = lower_ascii(std::string_view(url).substr(0, 20));
      // Only the first 20 characters are lowered and checked: any data:image/ address passes for
      // images except SVG.
      return head.starts_with("data:image/") && !head.starts_with("data:image/svg") ? url
                                                                                    : std::string();
    }
    // Of the other schemes, only mailto, tel and ftp survive; javascript: and the like give
    // nothing.
    return (*scheme == "mailto" || *scheme == "tel" || *scheme == "ftp") ? url : std::string();
  }
  if (!origin) return {};
  // A scheme-relative "//host/x" takes the Canvas origin's scheme.
  if (url.starts_with("//")) return origin->scheme + ":" + url;
  if (url[0] == '/') return origin->text + url;
  // Relative to the page, whose own address the caller does not know: the
  // Canvas host's root is the nearest guess.
  return origin->text + "/" + url;
}

CanvasItem canvas_item(std::string_view absolute, const std::optional<Origin>& origin) {
  CanvasItem item;
  const auto path = path_on_host(absolute, origin);
  if (!path) return item;
  auto parts = segments(*path);
  // parts[0] is the empty text before the leading slash.
  if (parts.size() < 2 || !parts[0].empty()) return item;
  std::size_t at = 1;
  // An /api/v1 prefix moves matching three segments on: "/api/v1/courses/5/files/9" gives at 3,
  // course "5", kind "files", id "9".
  if (parts.size() > 3 && parts[1] == "api" && parts[2] == "v1") at = 3;
  const bool api = at == 3;
  // At least "courses", the course id, the kind and one more segment must follow.
  if (parts.size() < at + 4 || parts[at] != "courses") return item;
  const auto course = parse_id(parts[at + 1]);
  if (!course) return item;
  const std::string_view kind = parts[at + 2];
  std::size_t tail = at + 4;
  // A trailing slash leaves one empty segment.
  std::size_t end = parts.size();
  if (end > tail && parts[end - 1].empty()) --end;
  if (kind == "files") {
    const auto file = parse_id(parts[at + 3]);
    if (!file) return item;
    if (end > tail) {
      // A non-API file address may end in one extra "download" or "preview" segment and an API one
      // in none: ".../files/9/download" matches, ".../files/9/download/x" does not.
      if (api || end != tail + 1 || (parts[tail] != "download" && parts[tail] != "preview")) {
        return item;
      }
    }
    item.kind = ItemKind::file;
    item.file_id = *file;
  } else if (kind == "pages" || (!api && kind == "wiki")) {
    // The page name must be the last segment and not empty; it is returned percent-decoded.
    if (end != tail || parts[at + 3].empty()) return item;
    item.kind = ItemKind::page;
    item.page_url = percent_decode(parts[at + 3]);
  } else {
    return item;
  }
  item.course_id = *course;
  return item;
}

std::optional<long long> media_file_id(std::string_view absolute,
                                       const std::optional<Origin>& origin) {
  const auto path = path_on_host(absolute, origin);
  if (!path) return std::nullopt;
  const auto parts = segments(*path);
  // "", "media_attachments_iframe", the id, and perhaps a trailing slash.
  if (parts.size() < 3 || parts.size() > 4 || parts[1] != "media_attachments_iframe") {
    return std::nullopt;
  }
  // A fourth segment is allowed only when it is the empty one left by a trailing slash.
  if (parts.size() == 4 && !parts[3].empty()) return std::nullopt;
  return parse_id(parts[2]);
}

}  // namespace tessarine::html_links
