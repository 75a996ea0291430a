/*
 * Parses and writes JSON under the launcher's rules. Before parsing, a byte scan refuses NUL bytes
 * and deep nesting. The parser is then given a callback that records member names per open object
 * and raises a flag on a repeat, and that flag is checked once parsing ends. The lenient reader
 * strips byte-order marks and then uses the same path. Both written forms replace invalid UTF-8
 * instead of throwing, and the size bound walks a value with its own stack.
 */
#include "base/json.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "base/text.hpp"

namespace tessarine {

// Counts nesting only outside strings: the in_string and escaped flags make brackets inside a
// string, such as the one in "[\"[[\"]", leave the depth at 1. A closer seen at depth 0 is
// skipped, so the counter never wraps below zero.
bool within_json_limits(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    // The NUL check runs before the string tracking, so a NUL inside a string is refused as well.
    if (c == '\0') return false;
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::optional<Json> parse_json(std::string_view text, JsonRules rules) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!within_json_limits(text)) return std::nullopt;

  // Set by the callback. Parsing runs to the end regardless, and the flag is checked only after
  // Json::parse returns.
  bool repeated = false;
  // One name set per object currently open; the back is the innermost object, whose members are
  // being read.
  std::vector<std::set<std::string>> open_objects;
  Json::parser_callback_t watch_members = nullptr;
  std::set<std::string, std::less<>> top_level_seen;
  if (rules.unique_members || !rules.unique_top_level_members.empty()) {
    // Captures locals by reference, so it is only valid during the Json::parse call below.
    watch_members = [&](int depth, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start:
          open_objects.emplace_back();
          break;
        case Json::parse_event_t::object_end:
          if (!open_objects.empty()) open_objects.pop_back();
          break;
        case Json::parse_event_t::key:
          // Key events of the top-level object arrive at depth 1; keys inside an array or a nested
          // object arrive deeper and never reach this check.
          if (depth == 1 && parsed.is_string()) {
            const auto& name = parsed.get_ref<const std::string&>();
            // Only listed names count. With "plugins" listed, {"plugins":1,"plugins":2} is
            // refused, while {"a":1,"a":2} passes unless unique_members is set.
            if (std::ranges::find(rules.unique_top_level_members, name) !=
                    rules.unique_top_level_members.end() &&
                !top_level_seen.insert(name).second) {
              repeated = true;
            }
          }
          // insert fails only for a name already seen in the same innermost object; equal names in
          // sibling objects go into different sets.
          if (rules.unique_members && !open_objects.empty() && parsed.is_string() &&
              !open_objects.back().insert(parsed.get_ref<const std::string&>()).second) {
            repeated = true;
          }
          break;
        default:
          break;
      }
      // Returning true keeps every value, so nothing is dropped from the result; rejection is
      // decided after the parse.
      return true;
    };
  }

  // With exceptions off, a syntax error yields a discarded value instead of throwing.
  Json value = Json::parse(text.begin(), text.end(), watch_members, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

std::optional<Json> parse_json_lenient(std::string_view text) {
  return parse_json(skip_byte_order_marks(text));
}

std::string to_pretty_json(const Json& value) {
  // Non-ASCII text is written as it is; invalid UTF-8 becomes U+FFFD instead of throwing.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::size_t pretty_json_size_bound(const Json& value) {
  // Each value costs its own text (strings at most six bytes per byte when
  // escaped, numbers at most 32), its key, its indentation and a line end.
  // Walked with a stack of its own, not by recursion.
  struct Item {
    const Json* value;
    std::size_t depth;
    std::size_t key_size;
  };
  std::vector<Item> pending = {{&value, 0, 0}};
  std::size_t total = 0;
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    // Indentation, a line end and, for an object member, the escaped key with quotes and ": ".
    // key_size carries +1 so that an empty key still counts. For example, key "ab" gives 3, so
    // 6*3+4 = 22 bytes.
    total += 2 * item.depth + 1 + (item.key_size > 0 ? 6 * item.key_size + 4 : 0);
    const Json& at = *item.value;
    if (at.is_object()) {
      // The brackets, plus the closing line's indentation.
      total += 2 * item.depth + 4;
      for (const auto& [key, member] : at.items()) {
        pending.push_back({&member, item.depth + 1, key.size() + 1});
      }
    } else if (at.is_array()) {
      total += 2 * item.depth + 4;
      for (const auto& element : at) pending.push_back({&element, item.depth + 1, 0});
    } else if (at.is_string()) {
      total += 6 * at.get_ref<const std::string&>().size() + 2;
    } else {
      // Numbers, booleans and null, each at most 32 bytes.
      total += 32;
    }
  }
  return total;
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessarine
