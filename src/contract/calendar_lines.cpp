/*
 * Writes and reads the one-line calendar list items of a class's calendar note, so that
 * parse_event_line gives back the fields that event_line joins. Parsing walks the line from left
 * to right. It takes the marker, then a 10-byte day and a space, then the time field. It measures
 * the time field by trying each accepted shape in turn. After a space, the title runs up to the
 * first separator, and anything after that separator becomes the rest.
 */
#include "contract/calendar_lines.hpp"

namespace tessarine::contract {
namespace {

constexpr std::string_view kMarker = "- \xF0\x9F\x93\x86 ";  // "- 📆 "
constexpr std::string_view kDash = "\xE2\x80\x93";           // "–"
constexpr std::string_view kSeparator = " \xC2\xB7 ";        // " · "
constexpr std::string_view kAllDay = "all day";

// An empty run counts as not digits, so a zero-length field never passes.
bool digits(std::string_view text) {
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return !text.empty();
}

// "YYYY-MM-DD" at the start of `text`.
bool takes_day(std::string_view text) {
  // Checks the shape only, so "2026-13-45" passes because no month or day range is tested.
  return text.size() >= 10 && digits(text.substr(0, 4)) && text[4] == '-' &&
         digits(text.substr(5, 2)) && text[7] == '-' && digits(text.substr(8, 2));
}

// "HH:MM" at the start of `text`.
bool takes_time(std::string_view text) {
  // Shape only, so "25:99" passes as a time.
  return text.size() >= 5 && digits(text.substr(0, 2)) && text[2] == ':' &&
         digits(text.substr(3, 2));
}

}  // namespace

std::string event_line(const EventLine& event) {
  std::string line(kMarker);
  line += event.day;
  line += ' ';
  line += event.when;
  line += ' ';
  line += event.title;
  if (!event.rest.empty()) {
    line += kSeparator;
    line += event.rest;
  }
  return line;
}

std::optional<EventLine> parse_event_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.starts_with(kMarker)) return std::nullopt;
  line.remove_prefix(kMarker.size());
  // Byte 10 must be a space: for "2026-10-09 all day Trip" the day is the first 10 bytes and the
  // time field starts at byte 11.
  if (!takes_day(line) || line.size() < 11 || line[10] != ' ') return std::nullopt;
  EventLine event;
  event.day = std::string(line.substr(0, 10));
  line.remove_prefix(11);
  // Counts the bytes of the time field: 7 for "all day", 5 for "14:00", 5 + 3 + 5 = 13 for
  // "14:00–15:30" (the dash is three bytes), and 5 + 3 + 16 = 24 for "18:00–2026-10-13 09:00".
  std::size_t when = 0;
  if (line.starts_with(kAllDay)) {
    when = kAllDay.size();
  } else if (takes_time(line)) {
    when = 5;
    const std::string_view after = line.substr(when);
    if (after.starts_with(kDash)) {
      const std::string_view end = after.substr(kDash.size());
      if (takes_time(end)) {
        when += kDash.size() + 5;
      } else if (takes_day(end) && end.size() >= 16 && end[10] == ' ' &&
                 takes_time(end.substr(11))) {
        when += kDash.size() + 16;
      } else {
        // A dash after the start time must lead to one of the two end shapes; otherwise the whole
        // line is refused rather than read with a shorter time.
        return std::nullopt;
      }
    }
  } else {
    return std::nullopt;
  }
  // The time field must be followed by a space, so "2026-10-09 14:00" with nothing after it is
  // refused.
  if (line.size() <= when || line[when] != ' ') return std::nullopt;
  event.when = std::string(line.substr(0, when));
  line.remove_prefix(when + 1);
  // The first separator ends the title, and any later separators stay inside `rest`.
  const auto separator = line.find(kSeparator);
  event.title = std::string(line.substr(0, separator));
  if (separator != std::string_view::npos) {
    event.rest = std::string(line.substr(separator + kSeparator.size()));
  }
  // A line whose separator follows the time directly, leaving no title text, is not an event.
  if (event.title.empty()) return std::nullopt;
  return event;
}

}  // namespace tessarine::contract
