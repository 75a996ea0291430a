/*
 * Cleans the two settings the student types for the Canvas connection, returning the stored form
 * or nothing when the text can't be used. clean_canvas_url trims the text, checks the scheme,
 * characters and origin, and then refuses credentials, a query or a fragment. clean_term_folder
 * strips separators at the ends and rebuilds the path piece by piece with "/" between names.
 */
#include "contract/canvas_config_rules.hpp"

#include "base/address.hpp"
#include "base/text.hpp"

namespace tessarine::contract {
namespace {

constexpr std::string_view kHttps = "https://";

// Covers the C0 and C1 control codes, DEL, and the Unicode line and paragraph separators.
bool is_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029;
}

// False for invalid UTF-8, or a character that `refused` names.
template <class Refused>
bool every_character_passes(std::string_view text, Refused refused) {
  // Decodes one code point at a time and advances by its byte length, so a bad sequence anywhere
  // ends the walk with false.
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    if (!decoded || refused(decoded->value)) return false;
    at += decoded->length;
  }
  return true;
}

bool is_separator(char ch) {
  return ch == '/' || ch == '\\';
}

}  // namespace

std::optional<std::string> clean_canvas_url(std::string_view typed) {
  const std::string_view address = strip_trailing(trim_unicode(typed), '/');
  if (!address.starts_with(kHttps) || address.size() < 12) return std::nullopt;
  const bool plain = every_character_passes(
      address, [](char32_t cp) { return cp == ' ' || is_control(cp) || is_white_space(cp); });
  if (!plain) return std::nullopt;
  // The token goes only where this address's origin is: it must read as one.
  if (!parse_origin(address)) return std::nullopt;
  // The authority is the bytes between the scheme and the suffix whose length after_authority
  // gives.
  const std::string_view authority = address.substr(
      kHttps.size(), address.size() - kHttps.size() - after_authority(address).size());
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  // A "?" or "#" anywhere in the address is refused, not only one after the authority.
  if (address.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return std::string(address);
}

std::optional<std::string> clean_term_folder(std::string_view typed) {
  std::string_view folder = trim_unicode(typed);
  while (!folder.empty() && is_separator(folder.front())) folder.remove_prefix(1);
  while (!folder.empty() && is_separator(folder.back())) folder.remove_suffix(1);
  if (folder.empty() || !every_character_passes(folder, is_control)) return std::nullopt;

  std::string cleaned;
  // Splits at separators of either kind: for "Fall/./Bio\Notes" the pieces are "Fall", ".", "Bio"
  // and "Notes", and the result is "Fall/Bio/Notes".
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < folder.size() && !is_separator(folder[end])) ++end;
    const std::string_view piece = folder.substr(start, end - start);
    // Because the ends were already stripped, an empty piece can only come from two separators in
    // a row.
    if (piece.empty() || piece == "..") return std::nullopt;
    if (piece != ".") {
      if (!cleaned.empty()) cleaned += '/';
      cleaned += piece;
    }
    if (end == folder.size()) break;
    start = end + 1;
  }
  // A folder made only of "." names, such as "./.", leaves nothing and is refused.
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

}  // namespace tessarine::contract
