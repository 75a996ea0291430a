// Which characters make a tag, and a note's set of tags.
#include <cstdint>

#include "base/text.hpp"
#include "brain/vault/note_syntax.hpp"

namespace tessarine::brain {
namespace {

// Letters, digits, "_", "-", "/"; beyond ASCII everything but spaces and
// punctuation, so that "#café" and "#日本" are tags and "#tag…" ends before "…".
bool is_tag_code_point(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '_' || cp == '-' || cp == '/';
  }
  if (cp <= 0xBF || cp == 0xD7 || cp == 0xF7) return false;  // Latin-1 signs
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;            // punctuation, symbols
  if (cp >= 0x3000 && cp <= 0x303F) return false;            // CJK punctuation
  if (cp >= 0xFE30 && cp <= 0xFE6F) return false;            // compatibility forms
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;            // full-width signs
  if ((cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) ||
      (cp >= 0xFF5B && cp <= 0xFF65) || cp == 0xFEFF) {
    return false;
  }
  return true;
}

}  // namespace

std::size_t tag_length(std::string_view text, std::size_t at) {
  std::size_t end = at;
  bool non_digit = false;
  while (end < text.size()) {
    const auto decoded = decode_utf8_at(text, end);
    if (!decoded || !is_tag_code_point(decoded->value)) break;
    if (decoded->value < '0' || decoded->value > '9') non_digit = true;
    end += decoded->length;
  }
  return non_digit ? end - at : 0;
}

void TagSet::add(std::string_view tag) {
  if (seen_.insert(lower_ascii(tag)).second) out_.emplace_back(tag);
}

}  // namespace tessarine::brain
