// The text of the notes the sync writes: front matter, the course note, page
// and announcement notes, the "Due dates" task list, and the dates they
// show. Text from Canvas is only ever text here: escaped for Markdown and
// HTML wherever it is written, free of control characters, and a link only
// where its address is http, https or mailto.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::sync {

// A YAML scalar for any text: double-quoted with escapes when plain style
// could be misread (line breaks of YAML 1.1 included), plain otherwise.
std::string yaml_scalar(std::string_view text);

struct FrontMatter {
  long long canvas_id = 0;
  std::string canvas_type;  // course, page, announcement, due-dates
  std::string course;
  std::string canvas_url;
  std::string updated_at;
};
// "---\n...---\n".
std::string front_matter(const FrontMatter& fields);

// Canvas's ISO 8601 time ("2026-09-01T05:59:59Z") as the student's local
// calendar day "YYYY-MM-DD"; nothing when it is absent or unreadable.
std::optional<std::string> local_day(std::string_view iso_time);
// Parses Canvas's ISO 8601 time to seconds since the epoch.
std::optional<std::time_t> parse_iso_time(std::string_view iso_time);
// The ISO 8601 UTC form Canvas accepts in queries.
std::string iso_time_utc(std::time_t when);
// Canvas's ISO 8601 time as the student's local "YYYY-MM-DD HH:MM"; nothing
// when it is absent or unreadable.
std::optional<std::string> local_date_time(std::string_view iso_time);
// A moment as the student's local "YYYY-MM-DD HH:MM".
std::string local_minute(std::time_t when);

// Points as Canvas prints them: no trailing zeros, at most two decimals
// ("20", "18.5", "87.46").
std::string points_text(double points);

// Text as one line: every control character (C0 with tab and line breaks,
// DEL, C1, U+2028, U+2029) a space, every ill-formed byte U+FFFD.
std::string one_line(std::string_view text);

// Text from Canvas for a heading, a list item or a task line: one line, with
// Markdown and HTML escaped so it reads as written and forms nothing.
std::string inline_text(std::string_view text);

// A Markdown link destination for an address a student may follow: http,
// https and mailto only, percent-encoded where the link's syntax would
// break. Nothing for any other address.
std::optional<std::string> followable_address(std::string_view address);

// "[[target|text]]" with `text` unable to end the link. `target` is a
// vault-relative path as a wikilink holds it. Inside a table cell the "|" is
// escaped, as Obsidian needs there.
std::string wikilink(std::string_view target, std::string_view text, bool in_table = false);

// `[text](<address>)` when the address is followable, else the text alone.
std::string web_link(std::string_view text, std::string_view address);

// A vault-relative note path without its ".md", as wikilinks name notes.
std::string note_target(std::string_view path);

// A page or announcement note: front matter, its title as a heading, then
// the body's Markdown (ending in a newline, or empty).
std::string item_note(const FrontMatter& fields, std::string_view title,
                      std::string_view body_markdown);

// What a locked page with no earlier version shows.
inline constexpr std::string_view kLockedPageBody = "*This page is locked on Canvas for now.*\n";

// One line of a module in the course note.
struct ModuleLine {
  std::string title;
  std::string target;   // a wikilink target, when the item has a note or file here
  std::string address;  // else Canvas's or an outside address
  bool subheader = false;
};
struct ModuleText {
  std::string name;
  std::vector<ModuleLine> lines;
};
// A link to another note of the course.
struct NoteLink {
  std::string target;  // vault-relative, as a wikilink holds it
  std::string title;
};

struct CourseNote {
  FrontMatter fields;
  std::string name;
  std::string term;
  std::string course_code;
  std::optional<std::string> due_dates_target;  // only when that note exists
  std::optional<std::string> grades_target;     // likewise
  std::optional<std::string> calendar_target;   // likewise
  std::string syllabus_markdown;
  std::vector<ModuleText> modules;
  std::vector<NoteLink> pages;
  std::vector<NoteLink> assignments;
  std::vector<NoteLink> discussions;
  std::vector<NoteLink> quizzes;
  std::vector<NoteLink> announcements;
};
std::string course_note(const CourseNote& note);

// One assignment as the task list shows it.
struct DueItem {
  long long id = 0;
  std::string name;
  std::optional<std::string> due_day;  // local "YYYY-MM-DD"
  std::string due_at;                  // Canvas's text, for ordering within a day
  bool handed_in = false;
  std::string target{};  // its note, as a wikilink holds it; empty when it has none
};

// The "Due dates" note: front matter, a comment that the sync rewrites it,
// one Tasks-plugin line per assignment sorted by due time (undated last),
// its name a link to the assignment's, discussion's or quiz's note.
// A line the student ticked in `previous` (matched by its ^canvas-{id}) stays
// ticked, with its done date when it had one.
std::string due_dates_note(const FrontMatter& fields, std::vector<DueItem> items,
                           std::string_view previous);

}  // namespace tessarine::sync
