#include "base/json.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "base/text.hpp"

namespace tessarine {

std::optional<Json> parse_json(std::string_view text, JsonRules rules) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;

  bool repeated = false;
  std::vector<std::set<std::string>> open_objects;
  Json::parser_callback_t watch_members = nullptr;
  std::set<std::string, std::less<>> top_level_seen;
  if (rules.unique_members || !rules.unique_top_level_members.empty()) {
    watch_members = [&](int depth, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start:
          open_objects.emplace_back();
          break;
        case Json::parse_event_t::object_end:
          if (!open_objects.empty()) open_objects.pop_back();
          break;
        case Json::parse_event_t::key:
          if (depth == 1 && parsed.is_string()) {
            const auto& name = parsed.get_ref<const std::string&>();
            if (std::ranges::find(rules.unique_top_level_members, name) !=
                    rules.unique_top_level_members.end() &&
                !top_level_seen.insert(name).second) {
              repeated = true;
            }
          }
          if (rules.unique_members && !open_objects.empty() && parsed.is_string() &&
              !open_objects.back().insert(parsed.get_ref<const std::string&>()).second) {
            repeated = true;
          }
          break;
        default:
          break;
      }
      return true;
    };
  }

  Json value = Json::parse(text.begin(), text.end(), watch_members, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

std::optional<Json> parse_json_lenient(std::string_view text) {
  return parse_json(skip_byte_order_marks(text));
}

std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessarine
