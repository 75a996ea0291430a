// Formulas in a note: $inline$ and $$display$$, where Obsidian sees no link.
#include "brain/vault/note_syntax.hpp"

namespace tessarine::brain {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Counts the backslashes just before `at`; an odd count escapes the byte, so "\\$" (two) still
// opens a formula.
bool escaped(std::string_view body, std::size_t at) {
  std::size_t slashes = 0;
  while (at > slashes && body[at - slashes - 1] == '\\') ++slashes;
  return slashes % 2 == 1;
}

}  // namespace

// Returns the index just past the formula opening at body[at], or npos. `misses` carries over from
// earlier calls the stretches already known to hold no close, so those stretches are not searched
// again.
std::size_t math_end(std::string_view body, std::size_t at, MathMisses& misses) {
  const std::size_t size = body.size();
  if (escaped(body, at) || at + 1 >= size) return std::string_view::npos;
  if (body[at + 1] == '$') {
    // An earlier "$$" found no "$$" after it, so none exists after this one either.
    if (at >= misses.display_from) return std::string_view::npos;
    const std::size_t close = body.find("$$", at + 2);
    if (close == std::string_view::npos) {
      misses.display_from = at;
      return close;
    }
    return close + 2;
  }
  // Past inline_until, an earlier scan already found that no closer lies in this stretch.
  if (is_blank(body[at + 1]) || at < misses.inline_until) return std::string_view::npos;
  for (std::size_t i = at + 2; i < size; ++i) {
    const char c = body[i];
    // Inline math never crosses a line that holds only spaces, tabs or CR.
    if (c == '\n') {
      std::size_t next = i + 1;
      while (next < size && (body[next] == ' ' || body[next] == '\t' || body[next] == '\r')) {
        ++next;
      }
      if (next >= size || body[next] == '\n') {
        misses.inline_until = next;
        return std::string_view::npos;
      }
    } else if (c == '$' && !is_blank(body[i - 1]) && !escaped(body, i) &&
               (i + 1 >= size || body[i + 1] < '0' || body[i + 1] > '9')) {
      // A closer needs a non-blank byte before it and no digit after it, so "$x$5" does not close
      // at its second "$".
      return i + 1;
    }
  }
  misses.inline_until = size;
  return std::string_view::npos;
}

}  // namespace tessarine::brain
