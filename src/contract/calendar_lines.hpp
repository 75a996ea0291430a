// How a class's calendar events stand in its "Calendar.md": one Markdown
// list item per event, which the sync writes and the brain reads to show
// what is coming up. Both use this rule and no other, so neither guesses
// the other's format.
//
//   - 📆 2026-10-05 14:00–15:30 Midterm exam · Science Hall 101 · [on Canvas](<…>)
//   - 📆 2026-10-09 all day Field trip
//   - 📆 2026-10-12 18:00–2026-10-13 09:00 Night lab
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarine::contract {

inline constexpr std::string_view kCalendarNote = "Calendar.md";

struct EventLine {
  std::string day;    // local "YYYY-MM-DD" the event starts on
  std::string when;   // "all day", "HH:MM", "HH:MM–HH:MM" or "HH:MM–YYYY-MM-DD HH:MM"
  std::string title;  // one line of Markdown, as the note holds it
  std::string rest;   // what follows the title (place, link), Markdown; may be empty
};

// The list item, without its line end. `title` and `rest` must already be
// one line each; a title holding " · " reads back only up to it.
std::string event_line(const EventLine& event);

// The event a line of a calendar note holds; nothing for any other line.
std::optional<EventLine> parse_event_line(std::string_view line);

}  // namespace tessarine::contract
