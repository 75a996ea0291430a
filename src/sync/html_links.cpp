/*
 * Turns link and image addresses taken from HTML into absolute ones, and recognises Canvas file,
 * page and media addresses on the course host. parse_origin reduces a base address to scheme,
 * lower-case host and port. absolute_url uses that origin to resolve relative links, while
 * canvas_item and media_file_id use it to test that an address is on the same host before reading
 * ids from its path. The helpers clean text the way a browser does, split off scheme and
 * authority, and parse numeric ids. The views returned by path_on_host point into the caller's
 * string.
 */
#include "sync/html_links.hpp"

#include <charconv>
#include <vector>

namespace tessarine::html_links {
namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The scheme before the first ":" when the address has one, lower case.
std::optional<std::string> scheme_of(std::string_view url) {
  // The scheme must start with a letter: "Mailto:x" gives "mailto", while "/a:b" and "a/b:c" give
  // nothing.
  if (url.empty() || !is_alpha(url[0])) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return to_lower(url.substr(0, i));
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // With no colon at all, the address is relative.
  return std::nullopt;
}

int default_port(std::string_view scheme) {
  // Callers pass only "http" or "https", so every other scheme falls to 443.
  return scheme == "http" ? 80 : 443;
}

struct Authority {
  std::string host;
  int port = 0;
  std::string_view rest;  // path, query and fragment
};

// Splits "scheme://authority/rest"; nothing when there is no host.
std::optional<Authority> split_authority(std::string_view url, std::string_view scheme) {
  const std::size_t start = scheme.size() + 3;
  if (url.size() <= start || url.substr(scheme.size(), 3) != "://") return std::nullopt;
  const std::size_t end = url.find_first_of("/?#", start);
  std::string_view authority =
      url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  Authority out;
  out.port = default_port(scheme);
  std::string_view host = authority;
  // A bracketed IPv6 literal holds colons of its own.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  // For "[::1]:8080" the last colon follows the bracket, so the port is 8080. For "[::1]" it does
  // not, so the host keeps its brackets and the default port.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    const std::string_view digits = authority.substr(colon + 1);
    // "host:" with an empty port keeps the default. Non-digits or an overflowing port reject the
    // whole address.
    if (!digits.empty()) {
      int port = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
      out.port = port;
    }
  }
  if (host.empty()) return std::nullopt;
  out.host = to_lower(host);
  // When present, rest starts with "/", "?" or "#".
  out.rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  return out;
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
    // Tabs and line breaks inside the address are dropped, but inner spaces are kept.
    if (href[i] != '\t' && href[i] != '\n' && href[i] != '\r') out += href[i];
  }
  return out;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": "%41" becomes "A". A lone "%", "%4" or "%zz" is copied
    // as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<long long> parse_id(std::string_view digits) {
  // Eighteen digits always fit in a long long, so the from_chars result needs no check. Signs are
  // rejected by the digit test.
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
  // Using "<=" keeps a trailing empty segment: "/a//b/" gives "", "a", "", "b", "". An empty path
  // gives one empty segment.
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
  const auto scheme = scheme_of(absolute);
  if (!scheme || (*scheme != "https" && *scheme != "http")) return std::nullopt;
  const auto authority = split_authority(absolute, *scheme);
  if (!authority || authority->host != origin->host || authority->port != origin->port) {
    return std::nullopt;
  }
  const std::string_view path = authority->rest;
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view base) {
  const std::string cleaned = clean_href(base);
  const auto scheme = scheme_of(cleaned);
  if (!scheme || (*scheme != "https" && *scheme != "http")) return std::nullopt;
  const auto authority = split_authority(cleaned, *scheme);
  if (!authority) return std::nullopt;
  Origin origin{*scheme, authority->host, authority->port, *scheme + "://" + authority->host};
  if (authority->port != default_port(*scheme))
    origin.text += ":" + std::to_string(authority->port);
  return origin;
}

std::string absolute_url(std::string_view href, const std::optional<Origin>& origin,
                         bool for_image) {
  std::string url = clean_href(href);
  // An empty result means the link is dropped, as for a fragment-only "#top".
  if (url.empty() || url[0] == '#') return {};
  if (const auto scheme = scheme_of(url)) {
    if (*scheme == "http" || *scheme == "https") {
      // A valid http(s) address comes back as cleaned, with its host case unchanged.
      return split_authority(url, *scheme) ? url : std::string();
    }
    if (for_image) {
      // Only the first 20 characters are lowered, which is enough to test "data:image/" and
      // "data:image/svg" without regard to case.
      const std::string head = to_lower(std::string_view(url).substr(0, 20));
      return head.starts_with("data:image/") && !head.starts_with("data:image/svg") ? url
                                                                                    : std::string();
    }
    // Any scheme outside these three gives an empty string.
    return (*scheme == "mailto" || *scheme == "tel" || *scheme == "ftp") ? url : std::string();
  }
  if (!origin) return {};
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
  // "/api/v1/courses/..." shifts every index by two and forbids anything after a file id.
  if (parts.size() > 3 && parts[1] == "api" && parts[2] == "v1") at = 3;
  const bool api = at == 3;
  // Four segments are needed from "courses" on: for "/courses/12/files/34", at is 1 and parts has
  // size 5.
  if (parts.size() < at + 4 || parts[at] != "courses") return item;
  const auto course = parse_id(parts[at + 1]);
  if (!course) return item;
  const std::string_view kind = parts[at + 2];
  // tail is the index just past the file id or page name.
  std::size_t tail = at + 4;
  // A trailing slash leaves one empty segment.
  std::size_t end = parts.size();
  // "/courses/12/pages/intro/" ends in one empty segment, which is ignored here.
  if (end > tail && parts[end - 1].empty()) --end;
  if (kind == "files") {
    const auto file = parse_id(parts[at + 3]);
    if (!file) return item;
    if (end > tail) {
      // A non-API file address may end with exactly one "download" or "preview", so
      // "/courses/12/files/34/download" gives file 34, but ".../download/x" gives nothing.
      if (api || end != tail + 1 || (parts[tail] != "download" && parts[tail] != "preview")) {
        return item;
      }
    }
    item.kind = ItemKind::file;
    item.file_id = *file;
  } else if (kind == "pages" || (!api && kind == "wiki")) {
    if (end != tail || parts[at + 3].empty()) return item;
    item.kind = ItemKind::page;
    item.page_url = percent_decode(parts[at + 3]);
  } else {
    return item;
  }
  // The course id is set only once the whole path has matched. Every earlier return gives back the
  // default item.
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
  if (parts.size() == 4 && !parts[3].empty()) return std::nullopt;
  return parse_id(parts[2]);
}

}  // namespace tessarine::html_links
