/*
 * Finds the first rel="next" target across Link header values. It walks each value's "<target>;
 * params" entries in order and returns nothing when no entry names next with a non-empty target.
 */
#include "sync/canvas/canvas_links.hpp"

#include "base/text.hpp"

namespace tessarine::sync {

std::optional<std::string> next_link(const std::vector<std::string_view>& link_values) {
  for (std::string_view value : link_values) {
    // Link: <a>; rel="current", <b>; rel="next", ...
    while (!value.empty()) {
      const auto open = value.find('<');
      if (open == std::string_view::npos) break;
      const auto close = value.find('>', open + 1);
      if (close == std::string_view::npos) break;
      const std::string_view target = value.substr(open + 1, close - open - 1);
      std::string_view params = value.substr(close + 1);
      // An entry's parameters end at the next '<', which starts the following entry, and the
      // remainder becomes value for the next pass. E.g. '<a>; rel="current", <b>; rel="next"'
      // gives target a and params '; rel="current", ', then value '<b>; rel="next"'.
      const auto next_entry = params.find('<');
      params = params.substr(0, next_entry);
      value = next_entry == std::string_view::npos ? std::string_view{}
                                                   : value.substr(close + 1 + next_entry);
      // Each parameter: ;name=value or ;name="value"; rel may list several.
      while (!params.empty()) {
        const auto semicolon = params.find(';');
        if (semicolon == std::string_view::npos) break;
        params.remove_prefix(semicolon + 1);
        // A parameter ends at ';' or ','. A comma left in params is passed over by the next
        // find(';'), or ends the loop when no ';' follows.
        const auto end = params.find_first_of(";,");
        std::string_view param = trim_ascii_space(params.substr(0, end));
        params = end == std::string_view::npos ? std::string_view{} : params.substr(end);
        const auto equals = param.find('=');
        if (equals == std::string_view::npos) continue;
        if (lower_ascii(trim_ascii_space(param.substr(0, equals))) != "rel") continue;
        std::string_view rels = trim_ascii_space(param.substr(equals + 1));
        if (rels.size() >= 2 && rels.front() == '"' && rels.back() == '"') {
          rels = rels.substr(1, rels.size() - 2);
        }
        const std::string words = lower_ascii(rels);
        std::size_t at = 0;
        // rel may list words separated by spaces, compared lowercased, so rel="prev NEXT" matches.
        while (at < words.size()) {
          const auto space = words.find(' ', at);
          const std::string word = words.substr(at, space - at);
          if (word == "next" && !target.empty()) return std::string(target);
          if (space == std::string::npos) break;
          at = space + 1;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace tessarine::sync
