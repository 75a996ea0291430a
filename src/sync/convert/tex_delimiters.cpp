#include "sync/convert/tex_delimiters.hpp"

#include <array>

#include "base/text.hpp"

namespace tessarine::tex_delimiters {
namespace {

struct Pair {
  std::string_view open;
  std::string_view close;
  bool display;
};

constexpr std::array<Pair, 3> kPairs{{
    {"\\(", "\\)", false},
    {"\\[", "\\]", true},
    {"$$", "$$", true},
}};

}  // namespace

Found find_spans(std::string_view text) {
  Found found;
  // Once a closing delimiter is missing after some point, it is missing
  // after every later one: remembering that keeps the scan linear.
  std::array<bool, kPairs.size()> unclosed{};
  std::size_t i = 0;
  while (i + 1 < text.size()) {
    bool matched = false;
    for (std::size_t k = 0; k < kPairs.size() && !matched; ++k) {
      const Pair& pair = kPairs[k];
      if (unclosed[k] || text.substr(i, 2) != pair.open) continue;
      const std::size_t close = text.find(pair.close, i + 2);
      if (close == std::string_view::npos) {
        unclosed[k] = true;
        found.unclosed = true;
        continue;
      }
      if (trim_unicode(text.substr(i + 2, close - i - 2)).empty()) continue;
      found.spans.push_back(Span{i, i + 2, close, close + 2, pair.display});
      i = close + 2;
      matched = true;
    }
    if (!matched) ++i;
  }
  return found;
}

}  // namespace tessarine::tex_delimiters
