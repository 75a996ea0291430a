#include "sync/notes/calendar_note.hpp"

#include <algorithm>

#include "contract/calendar_lines.hpp"

namespace tessarine::sync {
namespace {

// Past this, a description is cut at a line's end: the event's own page on
// Canvas has the rest.
constexpr std::size_t kDescriptionBytes = 1200;

struct Placed {
  const CalendarEvent* event;
  std::string day;   // local
  std::string when;  // as the line shows it
  std::string sort;  // local "YYYY-MM-DD HH:MM", all-day first in its day
};

std::optional<Placed> placed(const CalendarEvent& event) {
  Placed out{&event, {}, {}, {}};
  if (event.all_day) {
    std::optional<std::string> day;
    if (event.all_day_date.size() == 10) day = event.all_day_date;
    if (!day) day = local_day(event.start_at);
    if (!day) return std::nullopt;
    out.day = *day;
    out.when = "all day";
    out.sort = *day + " 00:00";
    return out;
  }
  const auto start = local_date_time(event.start_at);
  if (!start) return std::nullopt;
  out.day = start->substr(0, 10);
  out.when = start->substr(11);
  out.sort = *start;
  if (const auto end = local_date_time(event.end_at); end && *end > *start) {
    out.when += "\xE2\x80\x93";  // –
    out.when += end->substr(0, 10) == out.day ? end->substr(11) : *end;
  }
  return out;
}

// The description under its item: every line indented into it, so nothing
// of it is read as an event or ends the list.
std::string indented(std::string_view markdown) {
  std::string text(markdown.substr(0, std::min(markdown.size(), kDescriptionBytes)));
  if (text.size() < markdown.size()) {
    const auto last_line = text.rfind('\n');
    text.resize(last_line == std::string::npos ? 0 : last_line);
    text += "\n\xE2\x80\xA6";  // …
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string out;
  std::size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    const auto end = text.find('\n', at);
    const std::string_view line =
        std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at);
    out += line.empty() ? "\n" : "  " + std::string(line) + "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string calendar_note(const CalendarFacts& facts) {
  FrontMatter fields = facts.fields;
  fields.canvas_type = "calendar";
  std::string out = front_matter(fields) + "# Calendar\n\n";
  std::vector<Placed> events;
  for (const auto& event : facts.events) {
    if (auto at = placed(event)) events.push_back(std::move(*at));
  }
  std::stable_sort(events.begin(), events.end(), [](const Placed& a, const Placed& b) {
    return a.sort != b.sort ? a.sort < b.sort : a.event->id < b.event->id;
  });
  // No dates in it: a calendar with nothing on it reads the same every day.
  if (events.empty()) return out + "*Nothing on the class calendar in the weeks around now.*\n";
  for (const auto& at : events) {
    const CalendarEvent& event = *at.event;
    std::string title = inline_text(event.title);
    if (title.empty()) title = "Event";
    std::string rest = inline_text(event.place);
    const std::string link = web_link("on Canvas", event.html_url);
    if (link != "on Canvas") rest += rest.empty() ? link : " \xC2\xB7 " + link;
    out += contract::event_line({at.day, at.when, title, rest}) + "\n";
    if (!event.description.empty()) out += indented(event.description);
  }
  return out;
}

}  // namespace tessarine::sync
