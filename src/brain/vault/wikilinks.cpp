// Wikilinks read from raw text: "[[target#part|alias]]" on one line.
#include "brain/vault/note_syntax.hpp"

namespace tessarine::brain {

// "Note#Heading|alias" → "Note"; "Note\|alias" (escaped inside a table) → "Note".
std::string_view wikilink_target(std::string_view inner) {
  // The alias is cut before the heading, so "A|b#c" gives "A" and "A#h|b" gives "A" as well.
  inner = inner.substr(0, inner.find('|'));
  inner = inner.substr(0, inner.find('#'));
  while (!inner.empty() && inner.back() == '\\') inner.remove_suffix(1);
  return trim_ascii(inner);
}

std::size_t wikilink_close(std::string_view text, std::size_t at, std::size_t limit,
                           std::size_t& restart) {
  restart = std::string_view::npos;
  // Starts past the opening "[[" and stops one short of `limit` because each step reads a pair of
  // characters.
  for (std::size_t i = at + 2; i + 1 < limit; ++i) {
    const char c = text[i];
    // A link never spans lines, so a line break ends the search with no link.
    if (c == '\n' || c == '\r') return std::string_view::npos;
    if (c == ']' && text[i + 1] == ']') return i;
    // A second "[[" before any "]]" abandons this link; `restart` tells the caller to search again
    // there, so "[[a [[b]]" yields only "b".
    if (c == '[' && text[i + 1] == '[') {
      restart = i;
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

void LinkSet::add(std::string_view target, LinkForm form, std::string_view due) {
  if (target.empty()) return;
  // The form letter leads the key, so one target kept as both a wiki and a markdown link gives two
  // entries.
  std::string key(1, form == LinkForm::wiki ? 'w' : 'm');
  key += target;
  const auto [found, added] = at_.emplace(std::move(key), out_.size());
  if (added) {
    out_.push_back(Link{std::string(target), form, std::string(due)});
    return;
  }
  auto& day = out_[found->second].due;
  // A repeat keeps the smaller non-empty due string, which for days written YYYY-MM-DD is the
  // earlier day.
  if (!due.empty() && (day.empty() || due < day)) day = due;
}

void scan_plain_wikilinks(std::string_view text, LinkSet& links) {
  std::size_t at = 0;
  while ((at = text.find("[[", at)) != std::string_view::npos) {
    std::size_t restart = 0;
    const std::size_t close = wikilink_close(text, at, text.size(), restart);
    if (close != std::string_view::npos) {
      links.add(wikilink_target(text.substr(at + 2, close - at - 2)), LinkForm::wiki, {});
      at = close + 2;
    } else {
      // Resumes at the inner "[[" when one cut this link short, else just past this one.
      at = restart != std::string_view::npos ? restart : at + 2;
    }
  }
}

}  // namespace tessarine::brain
