// Text helpers shared by every module: Unicode trimming, byte-order marks,
// UTF-8 validation and percent-encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessarine {

// Removes Unicode White_Space characters (U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000)
// from both ends. Bytes that are not valid UTF-8 are never trimmed.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

// Unicode White_Space: the characters trim_unicode removes.
bool is_white_space(char32_t code_point);

// Skips every leading U+FEFF (UTF-8 EF BB BF), however many there are.
std::string_view skip_byte_order_marks(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// One UTF-8 sequence at byte `at`: its code point and length, or nothing
// when the bytes there are not well-formed (or `at` is the end).
struct CodePoint {
  char32_t value;
  std::size_t length;
};
std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point (U+FFFD for one past U+10FFFF or a
// surrogate).
void append_utf8(std::string& out, char32_t code_point);

// The text with every byte that does not start a well-formed sequence
// replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

// The text as one line a terminal shows as it is: every control character
// (C0 but tab, DEL, C1, U+2028 and U+2029: line ends, escape sequences) a
// space, and every byte that is not well-formed UTF-8 a U+FFFD.
std::string printable_text(std::string_view text);

// ASCII letters lowered; every other byte kept as it is.
std::string lower_ascii(std::string_view text);
char lower_ascii(char c);

// Unicode Normalization Form C (composed: "u" + U+0308 becomes "ü", as
// names typed on most systems are; macOS stores many decomposed). Bytes that
// are not UTF-8 are kept as they are, between the normalised runs.
std::string to_nfc(std::string_view text);

// The form two names are compared in, without regard to case in any script:
// NFC, then full Unicode lower-casing the same in every locale, as
// JavaScript's toLowerCase does it ("Über" and "über", "ВЛОЖЕНИЯ" and
// "вложения", "ΟΔΟΣ" and "οδος" agree). Bytes that are not UTF-8 are kept
// as they are, so names differing there stay different. (text_case.cpp)
std::string lower_unicode(std::string_view text);

// The form under which two names count as the same name on a disk that
// ignores case (as macOS's does): Unicode NFC of the full case folding. Bytes
// that are not valid UTF-8 are replaced by U+FFFD first. (text_case.cpp)
std::string name_key(std::string_view name);

// ASCII white space (space, tab, CR, LF, FF, VT) removed from both ends.
std::string_view trim_ascii_space(std::string_view text);

// Appends text for XML or HTML: "&", "<" and ">" escaped, and '"' too
// inside an attribute value.
void append_xml_escaped(std::string& out, std::string_view text, bool attribute);

// Percent-encodes every byte except ASCII letters, digits and "-._~",
// with upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);
// Each byte for which `encode` holds as "%XX" (upper-case hex), the rest as
// they are: the one percent-encoder behind every rule of which bytes go.
std::string percent_encode_where(std::string_view text, bool (*encode)(unsigned char byte));

// Decodes every "%" followed by two hexadecimal digits (either case) into
// its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// Removes every trailing occurrence of `ch`.
std::string_view strip_trailing(std::string_view text, char ch);

// Lower-case hexadecimal of the bytes, two digits per byte.
std::string to_hex(std::string_view bytes);

// True when both have the same length and are equal ignoring ASCII case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace tessarine
