// JSON reading and writing with the launcher's rules: no exceptions, optional
// rejection of repeated members, and the two written forms.
#pragma once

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

// Parses exactly one JSON value; white space may surround it, nothing else may.
// A leading byte-order mark makes the parse fail (nlohmann would skip one
// silently): callers that must skip marks do so with skip_byte_order_marks first.
std::optional<Json> parse_json(std::string_view text, JsonRules rules = {});

// The lenient reading shared files get: every leading U+FEFF skipped first.
std::optional<Json> parse_json_lenient(std::string_view text);

// Two-space indented, no newline after the last brace.
std::string to_pretty_json(const Json& value);

// No white space between tokens.
std::string to_compact_json(const Json& value);

}  // namespace tessarine
