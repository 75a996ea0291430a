/*
 * Reads an absolute address's scheme, the part after its authority, and its http or https origin.
 * parse_origin finds the authority through authority_start, which needs scheme_of plus "://". It
 * refuses bytes that parsers could read differently and drops credentials before a single "@". It
 * splits host from port, handling bracketed IPv6 apart. Its text names the port only when that is
 * not the scheme's default.
 */
#include "base/address.hpp"

#include <charconv>

#include "base/text.hpp"

namespace tessarine {
namespace {

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Where the authority of "scheme://authority…" starts, or npos.
std::size_t authority_start(std::string_view address) {
  const auto scheme = scheme_of(address);
  // Only a scheme followed directly by "://" counts: "mailto:x" and "http:/x" both give npos.
  if (!scheme || address.substr(scheme->size(), 3) != "://") return std::string_view::npos;
  return scheme->size() + 3;
}

bool is_host_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Beyond ASCII only a name's own letters (an international name) can come.
  return is_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || b >= 0x80;
}

}  // namespace

std::optional<std::string> scheme_of(std::string_view address) {
  if (address.empty() || !is_letter(address[0])) return std::nullopt;
  for (std::size_t i = 1; i < address.size(); ++i) {
    const char c = address[i];
    if (c == ':') return lower_ascii(address.substr(0, i));
    if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // Text with no ":" at all has no scheme.
  return std::nullopt;
}

std::string_view after_authority(std::string_view address) {
  const std::size_t start = authority_start(address);
  if (start == std::string_view::npos) return address;
  const std::size_t end = address.find_first_of("/?#", start);
  return end == std::string_view::npos ? std::string_view{} : address.substr(end);
}

std::optional<Origin> parse_origin(std::string_view address) {
  const std::size_t start = authority_start(address);
  if (start == std::string_view::npos) return std::nullopt;
  Origin origin;
  origin.scheme = lower_ascii(address.substr(0, start - 3));
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  origin.port = origin.scheme == "http" ? 80 : 443;

  const std::size_t end = address.find_first_of("/?#", start);
  // With end at npos, end - start is larger than what is left, and substr takes the rest of the
  // text.
  std::string_view authority = address.substr(start, end - start);
  // These bytes refuse the address even inside the credentials, since the check runs before the
  // "@" split.
  for (const char c : authority) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '\\' || c == '%') return std::nullopt;
  }
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    // The brackets must hold at least one byte: "[]" has close 1 and is refused.
    if (close == std::string_view::npos || close < 2) return std::nullopt;
    for (const char c : authority.substr(1, close - 1)) {
      if (!is_digit(c) && !(lower_ascii(c) >= 'a' && lower_ascii(c) <= 'f') && c != ':' &&
          c != '.') {
        return std::nullopt;
      }
    }
    host = authority.substr(0, close + 1);
    const std::string_view tail = authority.substr(close + 1);
    if (!tail.empty()) {
      if (tail[0] != ':') return std::nullopt;
      port = tail.substr(1);
    }
  } else {
    // A second ":" stays in the port and fails the digit check: "h:1:2" has port "1:2".
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
      if (!is_host_byte(c)) return std::nullopt;
    }
  }
  // An empty port is the default one, as browsers read it.
  if (!port.empty()) {
    int value = 0;
    const auto [last, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars must use every byte and give 1 to 65535: "0", "65536", "-1" and "8a" are all
    // refused.
    if (error != std::errc{} || last != port.data() + port.size() || value < 1 || value > 65535) {
      return std::nullopt;
    }
    origin.port = value;
  }
  origin.host = lower_ascii(host);
  origin.text = origin.scheme + "://" + origin.host;
  if (origin.port != (origin.scheme == "http" ? 80 : 443)) {
    origin.text += ":" + std::to_string(origin.port);
  }
  return origin;
}

std::optional<std::string> origin_of(std::string_view address) {
  auto origin = parse_origin(address);
  if (!origin) return std::nullopt;
  return std::move(origin->text);
}

}  // namespace tessarine
