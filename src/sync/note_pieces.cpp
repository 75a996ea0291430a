/*
 * Builds the small text pieces the notes are made of. single_line reads the input as UTF-8, turns
 * each run of blanks into one space between kept characters, drops control characters and writes a
 * replacement character for each undecodable byte. plain_text, web_link and vault_link all start
 * from single_line. points_text and the two time functions format numbers and moments.
 */
#include "sync/note_pieces.hpp"

#include <cstdio>

#include "base/text.hpp"
#include "sync/markdown_text.hpp"
#include "sync/vault_layout.hpp"

namespace tessarine::sync {
namespace {

// Besides ASCII white space this counts NEL, no-break space and the line and paragraph separators
// as blanks, so each of them collapses into a single space.
bool is_blank(char32_t ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v' ||
         ch == 0x85 || ch == 0xA0 || ch == 0x2028 || ch == 0x2029;
}

bool is_control(char32_t ch) {
  // 0x85 also falls in this C1 range, but single_line tests is_blank first, so NEL becomes a space
  // rather than being dropped.
  return ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0);
}

bool has_web_scheme(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower_ascii(address.substr(0, colon));
  // The scheme is compared lowercased, so "MAILTO:" passes too; mailto needs at least one
  // character after the colon.
  if (scheme == "mailto") return colon + 1 < address.size();
  return (scheme == "http" || scheme == "https") && address.substr(colon + 1).starts_with("//") &&
         colon + 3 < address.size();
}

}  // namespace

std::string single_line(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  // The gap is written only just before the next kept character, and only once something has been
  // written, so "  a \n b " becomes "a b".
  bool space = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto point = decode_utf8_at(text, at);
    if (!point) {
      // Not UTF-8: shown as the replacement character, never as a stray byte.
      if (space && !cleaned.empty()) cleaned += ' ';
      space = false;
      cleaned += "\xEF\xBF\xBD";
      // Moves on by a single byte so the next byte gets its own decode attempt.
      ++at;
      continue;
    }
    at += point->length;
    if (is_blank(point->value)) {
      space = true;
      continue;
    }
    // Controls are dropped without setting the gap, so "a\x01b" becomes "ab", not "a b".
    if (is_control(point->value)) continue;
    if (space && !cleaned.empty()) cleaned += ' ';
    space = false;
    cleaned.append(text.substr(at - point->length, point->length));
  }
  return cleaned;
}

std::string plain_text(std::string_view text) {
  std::string out;
  markdown::append_escaped(out, single_line(text), ' ', ' ');
  return out;
}

std::string web_link(std::string_view text, std::string_view address) {
  const std::string shown = plain_text(text);
  const std::string_view trimmed = trim_ascii_space(address);
  // An empty shown text gives an empty result even when the address is acceptable.
  if (!has_web_scheme(trimmed) || shown.empty()) return shown;
  return "[" + shown + "](<" + markdown::link_destination(trimmed) + ">)";
}

std::string note_target(std::string_view path) {
  // Only a lowercase ".md" suffix is stripped.
  return std::string(path.ends_with(".md") ? path.substr(0, path.size() - 3) : path);
}

std::string vault_link(std::string_view path, std::string_view text, bool in_table) {
  std::string alias = markdown::wikilink_alias(single_line(text));
  if (alias.empty()) alias = markdown::wikilink_alias(single_line(path));
  if (!markdown::wikilink_safe(path)) {
    return "[" + alias + "](" + markdown::path_destination(path) + ")";
  }
  return "[[" + std::string(path) + (in_table ? "\\|" : "|") + alias + "]]";
}

std::string points_text(double points) {
  char text[64];
  // Rounds to two places, then trims zeros: 18.50 gives "18.5", and 20.00 gives "20.", which loses
  // its dot below.
  std::snprintf(text, sizeof text, "%.2f", points);
  std::string out = text;
  while (out.ends_with('0')) out.pop_back();
  if (out.ends_with('.')) out.pop_back();
  // A small negative such as -0.001 prints as "-0.00" and trims to "-0", which is written as "0".
  if (out == "-0") out = "0";
  return out;
}

std::optional<std::string> local_date_time(std::string_view iso_time) {
  const auto when = parse_iso_time(iso_time);
  if (!when) return std::nullopt;
  return local_minute(*when);
}

std::string local_minute(std::time_t when) {
  std::tm local{};
  // If the conversion fails the result is an empty string, so local_date_time can return an
  // engaged but empty value.
  if (::localtime_r(&when, &local) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace tessarine::sync
