// JSON reading and writing with the launcher's rules: no exceptions, optional
// rejection of repeated members, and the two written forms.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tessarine {

struct JsonRules {
  // Fail when any object anywhere in the text names a member twice.
  bool unique_members = false;
  // Fail when the top-level object names one of these members twice; other
  // members, and members of nested values, may repeat.
  std::vector<std::string_view> unique_top_level_members = {};
};

// No file of the launcher's kinds nests deeper than a few levels. A deeper
// text is refused before anything is built, so no copy, destruction or
// writing of a value ever recurses further than this.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when the text holds no NUL byte and no array or object nested deeper
// than kMaxJsonDepth. Every reader checks this first: the parser would take a
// NUL for the end of the text and ignore what follows it.
bool within_json_limits(std::string_view text);

// Parses exactly one JSON value; white space may surround it, nothing else may.
// A leading byte-order mark makes the parse fail (nlohmann would skip one
// silently): callers that must skip marks do so with skip_byte_order_marks first.
// Text outside within_json_limits fails too.
std::optional<Json> parse_json(std::string_view text, JsonRules rules = {});

// The lenient reading shared files get: every leading U+FEFF skipped first.
std::optional<Json> parse_json_lenient(std::string_view text);

// Two-space indented, no newline after the last brace.
std::string to_pretty_json(const Json& value);

// At least the size of to_pretty_json(value), found without writing it. A
// shallow file can still grow many times over when indented (thousands of
// small values at depth 500), so readers that rewrite what they read check
// this before they do.
std::size_t pretty_json_size_bound(const Json& value);

// No white space between tokens.
std::string to_compact_json(const Json& value);

// The member's string, or empty when the value is not an object or the
// member is missing or not a string. For both document types (Json and the
// plain, sorted one large answers use).
template <class Document>
std::string string_member(const Document& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->template get<std::string>();
}

}  // namespace tessarine
