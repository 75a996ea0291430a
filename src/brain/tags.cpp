// Which characters make a tag, and a note's set of tags.
#include <cstdint>

#include "brain/note_text.hpp"

namespace tessarine::brain {
namespace {

// Decodes one UTF-8 code point at text[at]; 0 bytes when malformed.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char b0 = b(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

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
    char32_t cp = 0;
    const std::size_t length = decode_utf8(text, end, cp);
    if (length == 0 || !is_tag_code_point(cp)) break;
    if (cp < '0' || cp > '9') non_digit = true;
    end += length;
  }
  return non_digit ? end - at : 0;
}

void TagSet::add(std::string_view tag) {
  if (seen_.insert(lower_ascii(tag)).second) out_.emplace_back(tag);
}

}  // namespace tessarine::brain
