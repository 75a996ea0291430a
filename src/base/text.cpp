/*
 * Decodes and encodes UTF-8 by hand and builds the shared text helpers on that one decoder:
 * trimming, repair, validation, printable display, escaping, percent-encoding and hex. decode_at
 * alone judges well-formedness, so trimming, repair_utf8, is_valid_utf8 and printable_text agree
 * on which bytes form a character. On a malformed byte, trimming stops, validation fails, and
 * repair and display put one U+FFFD in its place.
 */
#include "base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace tessarine {
namespace {

// Reads the lead byte's mask to fix the length and payload bits, then folds in six bits per
// continuation byte. For C3 A9 the lead gives length 2 and payload 0x03, and (0x03 << 6) | 0x29 is
// U+00E9. The last check rejects overlongs (C0 80 folds to 0, below min 0x80), values past
// U+10FFFF and surrogates. Callers must keep `at` within the text, since `left` is computed
// unsigned.
std::optional<CodePoint> decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  if (left == 0) return std::nullopt;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return CodePoint{b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the view is malformed; nothing past the end is read.
  if (left < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return CodePoint{cp, length};
}

// Length in bytes of the white space that ends `text`, walking back over
// whole UTF-8 sequences only.
std::size_t trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    // Back up over continuation bytes to the lead byte (at most 3 of them).
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    // Decoding within text.substr(0, end) keeps a sequence from borrowing bytes past the current
    // end, and requiring it to end exactly at `end` rejects a lead byte whose sequence is shorter
    // than the stretch walked back. For "a" then E3 80 80 (U+3000), start backs up to 1, the
    // decode spans 3 bytes to 4, and the result is 3.
    const auto decoded = decode_at(text.substr(0, end), start);
    if (!decoded || start + decoded->length != end || !is_white_space(decoded->value)) break;
    end = start;
  }
  return text.size() - end;
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Rejecting `at` past the end keeps decode_at's unsigned subtraction from wrapping; `at` equal to
// the size yields nothing through decode_at's own check.
std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t at) {
  if (at > text.size()) return std::nullopt;
  return decode_at(text, at);
}

void append_utf8(std::string& out, char32_t cp) {
  // Code points that UTF-8 can't hold are written as U+FFFD instead. U+20AC takes the three-byte
  // branch and gives E2 82 AC.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto decoded = decode_at(bytes, at);
    if (decoded) {
      out.append(bytes.substr(at, decoded->length));
      at += decoded->length;
    } else {
      // Each malformed byte is replaced on its own, so a three-byte sequence cut short after two
      // bytes gives two replacement characters.
      out += "\xEF\xBF\xBD";
      ++at;
    }
  }
  return out;
}

char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

std::string_view trim_ascii_space(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

void append_xml_escaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

std::string_view trim_unicode_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = decode_at(text, at);
    if (!decoded || !is_white_space(decoded->value)) break;
    at += decoded->length;
  }
  return text.substr(at);
}

std::string_view trim_unicode_end(std::string_view text) {
  return text.substr(0, text.size() - trailing_white_space(text));
}

std::string_view trim_unicode(std::string_view text) {
  return trim_unicode_end(trim_unicode_start(text));
}

std::string_view skip_byte_order_marks(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto decoded = decode_at(bytes, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

// Each encoded byte becomes three characters looked up in kHex: 0x20 gives %20 and 0x2F gives %2F.
std::string percent_encode_where(std::string_view text, bool (*encode)(unsigned char byte)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (encode(b)) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  return percent_encode_where(text, [](unsigned char b) {
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    return !unreserved;
  });
}

std::string percent_decode(std::string_view text) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower_ascii(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" or "%" stays literal, as does
    // "%G1"; "%4a" gives 'J'. One pass only: "%2541" decodes to "%41", not "A". The bytes produced
    // need not be valid UTF-8.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view strip_trailing(std::string_view text, char ch) {
  while (!text.empty() && text.back() == ch) text.remove_suffix(1);
  return text;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Unequal lengths fail before any byte is compared, and only ASCII letters fold, so other
  // letters must match byte for byte.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    if (!decoded) {
      // A stray byte could be a terminal's C1 control (0x9B starts a sequence).
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    const char32_t cp = decoded->value;
    // A C1 control sent as two valid bytes (C2 9B) is caught here as U+009B and becomes one space;
    // the same byte alone is malformed and took the branch above.
    const bool control =
        (cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029;
    if (control) {
      out += ' ';
    } else {
      out.append(text.substr(at, decoded->length));
    }
    at += decoded->length;
  }
  return out;
}

}  // namespace tessarine
