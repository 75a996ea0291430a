// Unicode normalisation and lower-casing, from GLib's tables (GLib is on
// every system the programs run on). The locale is never consulted: names
// must compare the same for every student.
#include <glib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/text.hpp"

namespace tessarine {
namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Calls `run` for each maximal run of well-formed UTF-8 and `invalid` for
// each byte outside one.
template <typename Run, typename Invalid>
void split_valid(std::string_view text, Run run, Invalid invalid) {
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (const auto decoded = decode_utf8_at(text, at)) {
      at += decoded->length;
      continue;
    }
    if (at > start) run(text.substr(start, at - start));
    invalid(text[at]);
    start = ++at;
  }
  if (at > start) run(text.substr(start, at - start));
}

void append_nfc(std::string& out, std::string_view valid) {
  if (is_ascii(valid)) {
    out += valid;
    return;
  }
  const std::unique_ptr<gchar, decltype(&g_free)> normal(
      g_utf8_normalize(valid.data(), static_cast<gssize>(valid.size()), G_NORMALIZE_NFC), g_free);
  if (normal) {
    out += normal.get();
  } else {
    out += valid;
  }
}

// Marks, format characters and modifiers, which the final-sigma rule looks
// past (Unicode's Case_Ignorable, nearly).
bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      return c == '\'' || c == '.' || c == ':' || c == 0x2019;
  }
}

bool is_cased(gunichar c) {
  return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

void append_lower(std::string& out, std::string_view nfc) {
  std::vector<gunichar> points;
  for (std::size_t at = 0; at < nfc.size();) {
    const auto decoded = decode_utf8_at(nfc, at);
    points.push_back(decoded->value);
    at += decoded->length;
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const gunichar c = points[i];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (c == 0x0130) {
      out += "i\xCC\x87";  // İ: i and a combining dot above, as everywhere but Turkish
    } else if (c == 0x03A3) {
      // Σ at the end of a word is ς.
      std::size_t before = i;
      while (before > 0 && is_case_ignorable(points[before - 1])) --before;
      std::size_t after = i + 1;
      while (after < points.size() && is_case_ignorable(points[after])) ++after;
      const bool final = before > 0 && is_cased(points[before - 1]) &&
                         !(after < points.size() && is_cased(points[after]));
      append_utf8(out, final ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, g_unichar_tolower(c));
    }
  }
}

}  // namespace

std::string name_key(std::string_view name) {
  const std::string valid = repair_utf8(name);
  const bool ascii = std::all_of(valid.begin(), valid.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return lower_ascii(std::string_view(valid));
  // glib's tables follow Unicode's: the full case folding (ß to ss), then
  // composition, so a name typed as e + U+0301 meets one typed as é.
  const std::unique_ptr<gchar, decltype(&g_free)> folded(
      g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size())), g_free);
  if (!folded) return valid;
  const std::unique_ptr<gchar, decltype(&g_free)> composed(
      g_utf8_normalize(folded.get(), -1, G_NORMALIZE_DEFAULT_COMPOSE), g_free);
  return composed ? std::string(composed.get()) : std::string(folded.get());
}

std::string to_nfc(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  split_valid(
      text, [&](std::string_view valid) { append_nfc(out, valid); },
      [&](char byte) { out += byte; });
  return out;
}

std::string lower_unicode(std::string_view text) {
  if (is_ascii(text)) return lower_ascii(text);
  std::string out;
  out.reserve(text.size());
  split_valid(
      text,
      [&](std::string_view valid) {
        std::string nfc;
        append_nfc(nfc, valid);
        append_lower(out, nfc);
      },
      [&](char byte) { out += byte; });
  return out;
}

}  // namespace tessarine
