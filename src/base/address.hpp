// Absolute web addresses: which scheme, host and port one names. One reading
// for every place that asks whether two addresses are on the same host, so
// that no two places can disagree about where a token may go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarine {

// The scheme, host and port an http or https address starts with.
struct Origin {
  std::string scheme;  // "http" or "https"
  std::string host;    // ASCII letters lowered; an IPv6 literal keeps its brackets
  int port = 0;        // the scheme's default when the address names none
  std::string text;    // "https://host", or "https://host:port" for another port
};

// The scheme before the first ":" (letters, digits, "+", "-", "." after a
// letter), lowered; nothing when the text does not start with one.
std::optional<std::string> scheme_of(std::string_view address);

// Nothing unless the address is http or https with a host that reads the
// same to every parser: no white space, control character, backslash or
// percent sign in the authority, at most one "@" (the credentials before it
// are no part of the origin), a port of 1 to 65535 digits-only.
std::optional<Origin> parse_origin(std::string_view address);

// parse_origin's text.
std::optional<std::string> origin_of(std::string_view address);

// The path, query and fragment after an address's authority ("" when there
// is none); the whole text when the address has no "scheme://".
std::string_view after_authority(std::string_view address);

}  // namespace tessarine
