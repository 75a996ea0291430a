// A class's "Calendar.md": its calendar events (exams, review sessions,
// office hours, trips) in time order, one list item each in the line form
// the brain reads (contract/calendar_lines.hpp), with the local day and
// times, the place, a link to the event on Canvas and its description
// below it. Rewritten whole on every sync, like the grades.
#pragma once

#include <string>
#include <vector>

#include "sync/notes/note_text.hpp"

namespace tessarine::sync {

struct CalendarEvent {
  long long id = 0;
  std::string title;
  std::string start_at;  // Canvas's ISO times
  std::string end_at;
  bool all_day = false;
  std::string all_day_date;  // "YYYY-MM-DD"
  std::string place;         // the location's name and address, as Canvas gives them
  std::string html_url;
  std::string description;  // Markdown, already converted
};

struct CalendarFacts {
  FrontMatter fields;  // canvas_type is set by the builder
  std::vector<CalendarEvent> events;
};

std::string calendar_note(const CalendarFacts& facts);

}  // namespace tessarine::sync
