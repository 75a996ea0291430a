/*
 * Builds the Markdown text of the notes the sync writes, and the small pieces of text inside them.
 * yaml_scalar and front_matter make the YAML header that each note starts with. inline_text,
 * wikilink, followable_address and web_link turn Canvas text and addresses into Markdown that
 * stays in its place. course_note, item_note and due_dates_note put whole notes together from
 * these pieces. The time helpers read Canvas's ISO 8601 stamps into epoch seconds and print them
 * in the student's local zone or in UTC. due_dates_note also reads the previous version of its own
 * note, so it can carry the student's ticks over by assignment id.
 */
#include "sync/notes/note_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "base/text.hpp"
#include "sync/convert/markdown_text.hpp"

namespace tessarine::sync {
namespace {

bool is_control(char32_t ch) {
  return ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == 0x2028 || ch == 0x2029;
}

}  // namespace

// Plain style is kept only for short text that starts with a letter or a non-ASCII byte, holds
// only ASCII letters, digits, space and - _ . ( ) , / or well-formed characters from U+00A0 up,
// doesn't end in a space and isn't a reserved word; e.g. "Week 3 (draft)" stays plain, while
// "Yes", "10 pts" and "a: b" come back quoted.
std::string yaml_scalar(std::string_view text) {
  static const std::set<std::string, std::less<>> reserved = {"true", "false", "yes", "no", "on",
                                                              "off",  "null",  "y",   "n",  "~"};
  // Empty text and text of 200 bytes or more always take quotes, so the plain checks below never
  // see an empty view.
  bool plain = !text.empty() && text.size() < 200;
  if (plain) {
    const unsigned char first = static_cast<unsigned char>(text.front());
    plain = std::isalpha(first) != 0 || first >= 0x80;
  }
  for (std::size_t at = 0; plain && at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    if (!decoded) {
      plain = false;
      break;
    }
    const char32_t ch = decoded->value;
    // Anything a YAML 1.1 reader takes for a line break (U+0085, U+2028,
    // U+2029 among them) or a control character needs quotes.
    plain =
        (ch >= 0xA0 && ch != 0x2028 && ch != 0x2029 && ch != 0xFEFF) ||
        (ch < 0x80 && (std::isalnum(static_cast<int>(ch)) != 0 || ch == ' ' || ch == '-' ||
                       ch == '_' || ch == '.' || ch == '(' || ch == ')' || ch == ',' || ch == '/'));
    at += decoded->length;
  }
  // A YAML reader would drop a trailing space from a plain scalar.
  if (plain && text.back() == ' ') plain = false;
  // The check runs on the ASCII-lowered text, so "TRUE" and "Off" are quoted too.
  if (plain && reserved.contains(lower_ascii(text))) plain = false;
  if (plain) return std::string(text);
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    const char32_t ch = decoded ? decoded->value : 0xFFFD;
    const std::size_t length = decoded ? decoded->length : 1;
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (is_control(ch) || ch == 0xFEFF || !decoded) {
      char escaped[12];
      // No value that reaches here is above U+FFFD, so four hex digits hold it and the 12-byte
      // buffer leaves room.
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(ch));
      out += escaped;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out + "\"";
}

// Each text field goes through yaml_scalar, while canvas_id is written as a bare integer; the keys
// keep a fixed order between the two "---" lines.
std::string front_matter(const FrontMatter& fields) {
  std::string out = "---\n";
  out += "canvas_id: " + std::to_string(fields.canvas_id) + "\n";
  out += "canvas_type: " + yaml_scalar(fields.canvas_type) + "\n";
  out += "course: " + yaml_scalar(fields.course) + "\n";
  out += "canvas_url: " + yaml_scalar(fields.canvas_url) + "\n";
  out += "updated_at: " + yaml_scalar(fields.updated_at) + "\n";
  out += "---\n";
  return out;
}

// Reads "YYYY-MM-DDTHH:MM:SS" and takes what follows as the zone. It converts the fields as UTC
// with timegm, then subtracts an explicit "+HH:MM" or "-HH:MM" offset; "Z" or no zone leaves the
// time as UTC. E.g. "2026-09-01T07:00:00+02:00" gives the same moment as 05:00:00Z.
std::optional<std::time_t> parse_iso_time(std::string_view iso) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone[8] = {};
  // Only the first 40 bytes are copied, so sscanf works on a bounded, NUL-terminated string.
  const std::string text(iso.substr(0, 40));
  const int got = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%7s", &year, &month, &day,
                              &hour, &minute, &second, zone);
  // Fewer than six fields read means the date or time is incomplete; month and day are
  // range-checked before they are used.
  if (got < 6 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  std::time_t when = ::timegm(&parts);
  // Fractions of a second come before the zone: "…:00.000Z" or "…:00.5+02:00".
  std::string_view offset(zone);
  // After the fraction's digits, what is left is the zone; a fraction with nothing after it leaves
  // the offset empty.
  if (!offset.empty() && offset.front() == '.') {
    const auto end = offset.find_first_not_of("0123456789", 1);
    offset = end == std::string_view::npos ? std::string_view{} : offset.substr(end);
  }
  if (offset.size() >= 6 && (offset[0] == '+' || offset[0] == '-')) {
    const int hours = (offset[1] - '0') * 10 + (offset[2] - '0');
    const int minutes = (offset[4] - '0') * 10 + (offset[5] - '0');
    const int sign = offset[0] == '+' ? 1 : -1;
    // A positive offset means the stamp's clock is ahead of UTC, so the offset is subtracted:
    // "+02:00" takes 7200 seconds off.
    when -= sign * (hours * 3600 + minutes * 60);
  }
  return when;
}

// Nothing when the stamp can't be read or the moment can't be expressed in the local zone.
std::optional<std::string> local_day(std::string_view iso_time) {
  const auto when = parse_iso_time(iso_time);
  if (!when) return std::nullopt;
  std::tm local{};
  if (::localtime_r(&*when, &local) == nullptr) return std::nullopt;
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return std::string(day);
}

std::optional<std::string> local_date_time(std::string_view iso_time) {
  const auto when = parse_iso_time(iso_time);
  if (!when) return std::nullopt;
  return local_minute(*when);
}

// Returns an empty string when localtime_r fails, so local_date_time then holds an empty string
// rather than nothing.
std::string local_minute(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string points_text(double points) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", points);
  // Two decimals are printed, then trailing zeros and a bare point are cut: 18.50 gives "18.5",
  // 20.00 gives "20", and -0.001 prints "-0.00", which trims to "-0" and is then turned into "0".
  std::string out = text;
  while (out.ends_with('0')) out.pop_back();
  if (out.ends_with('.')) out.pop_back();
  if (out == "-0") out = "0";
  return out;
}

// Formatted from gmtime_r, so the result ends in "Z" whatever the local zone is.
std::string iso_time_utc(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string one_line(std::string_view text) {
  // The log's rule for what a terminal shows, and a tab a space as well.
  std::string out = printable_text(text);
  for (char& ch : out) {
    if (ch == '\t') ch = ' ';
  }
  return out;
}

std::string inline_text(std::string_view text) {
  std::string out;
  markdown::append_escaped(out, one_line(text), ' ', ' ');
  markdown::escape_line_start(out);
  return out;
}

std::optional<std::string> followable_address(std::string_view address) {
  const std::string lowered = lower_ascii(address.substr(0, 8));
  if (!lowered.starts_with("http://") && !lowered.starts_with("https://") &&
      !lowered.starts_with("mailto:")) {
    return std::nullopt;
  }
  // Beyond ASCII, every byte is percent-encoded, so no separator or control
  // character of any script can reach the note.
  const std::string ascii =
      percent_encode_where(address, [](unsigned char byte) { return byte >= 0x80; });
  return markdown::link_destination(ascii);
}

// In a table cell the alias separator is written as "\|" so the cell's own "|" doesn't split the
// link; the alias is made one line first.
std::string wikilink(std::string_view target, std::string_view text, bool in_table) {
  return "[[" + std::string(target) + (in_table ? "\\|" : "|") +
         markdown::wikilink_alias(one_line(text)) + "]]";
}

std::string web_link(std::string_view text, std::string_view address) {
  const std::string shown = inline_text(text);
  const auto destination = followable_address(trim_ascii_space(address));
  // With empty shown text or an address that isn't followable, only the escaped text is returned,
  // so no link is written without visible text.
  if (!destination || shown.empty()) return shown;
  return "[" + shown + "](<" + *destination + ">)";
}

// Only a ".md" ending is cut: "Bio/Week 1.md" gives "Bio/Week 1", while "Bio/slides.pdf" stays
// whole.
std::string note_target(std::string_view path) {
  return std::string(path.ends_with(".md") ? path.substr(0, path.size() - 3) : path);
}

std::string item_note(const FrontMatter& fields, std::string_view title,
                      std::string_view body_markdown) {
  return front_matter(fields) + "# " + inline_text(title) + "\n\n" + std::string(body_markdown);
}

// Sections come in a fixed order and each is left out when empty: the bullets for term, code and
// the optional notes, then syllabus, modules and the five link lists.
std::string course_note(const CourseNote& note) {
  std::string out = front_matter(note.fields) + "# " + inline_text(note.name) + "\n\n";
  if (!note.term.empty()) out += "- Term: " + inline_text(note.term) + "\n";
  if (!note.course_code.empty()) out += "- Course code: " + inline_text(note.course_code) + "\n";
  if (note.due_dates_target) out += "- " + wikilink(*note.due_dates_target, "Due dates") + "\n";
  if (note.grades_target) out += "- " + wikilink(*note.grades_target, "Grades") + "\n";
  if (note.calendar_target) out += "- " + wikilink(*note.calendar_target, "Calendar") + "\n";
  if (!note.syllabus_markdown.empty()) out += "\n## Syllabus\n\n" + note.syllabus_markdown;
  if (!note.modules.empty()) {
    out += "\n## Modules\n";
    for (const auto& module : note.modules) {
      out += "\n### " + inline_text(module.name) + "\n\n";
      for (const auto& line : module.lines) {
        out += "- ";
        if (!line.target.empty()) {
          out += wikilink(line.target, line.title);
        } else if (line.subheader) {
          out += "**" + inline_text(line.title) + "**";
        } else if (const auto address = followable_address(line.address)) {
          out += "[" + inline_text(line.title) + "](" + *address + ")";
        } else {
          out += inline_text(line.title);
        }
        out += "\n";
      }
    }
  }
  // Shared by the five lists below; each one writes its heading only when it has links.
  const auto list = [&out](std::string_view heading, const std::vector<NoteLink>& links) {
    if (links.empty()) return;
    out += "\n## " + std::string(heading) + "\n\n";
    for (const auto& link : links) out += "- " + wikilink(link.target, link.title) + "\n";
  };
  list("Pages", note.pages);
  list("Assignments", note.assignments);
  list("Discussions", note.discussions);
  list("Quizzes", note.quizzes);
  list("Announcements", note.announcements);
  return out;
}

namespace {

// What previous_ticks keeps of one task line: whether its box was checked, and the done stamp to
// carry over.
struct PreviousTick {
  bool ticked = false;
  std::string done;  // "✅ YYYY-MM-DD" when the Tasks plugin added one
};

// The student's ticks in an earlier version of the note, by assignment id.
std::unordered_map<long long, PreviousTick> previous_ticks(std::string_view note) {
  // Lines are taken one at a time from the front of the view. A line counts only when, after its
  // indentation, it starts like "- [?]" and ends in a digit block id; e.g. "- [x] Essay
  // ^canvas-123" gives id 123, ticked.
  std::unordered_map<long long, PreviousTick> ticks;
  constexpr std::string_view kBlock = " ^canvas-";
  constexpr std::string_view kDone = "\xE2\x9C\x85 ";  // ✅
  while (!note.empty()) {
    const auto end = note.find('\n');
    std::string_view line = note.substr(0, end);
    note = end == std::string_view::npos ? std::string_view{} : note.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Trailing spaces and CRs were cut above, so the id sits at the very end of the line. Leading
    // spaces and tabs are skipped, so indented list items count too.
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    // Six bytes is the shortest line that holds the five-byte "- [ ]" and one more character.
    if (line.size() < 6 || line[0] != '-' || line[1] != ' ' || line[2] != '[' || line[4] != ']') {
      continue;
    }
    // rfind takes the last marker, the one that ends the line.
    const auto block = line.rfind(kBlock);
    if (block == std::string_view::npos) continue;
    const std::string_view digits = line.substr(block + kBlock.size());
    // At most 18 digits keeps the id inside long long, so stoll below can't overflow.
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    PreviousTick tick;
    tick.ticked = line[3] == 'x' || line[3] == 'X';
    const auto done = line.find(kDone);
    // The done stamp is read only on ticked lines, and only when ten bytes follow the mark.
    if (tick.ticked && done != std::string_view::npos && done + kDone.size() + 10 <= line.size()) {
      const std::string_view date = line.substr(done + kDone.size(), 10);
      // Only a date: anything else on the line is the student's, not ours to copy.
      if (date.find_first_not_of("0123456789-") == std::string_view::npos) {
        tick.done = std::string(line.substr(done, kDone.size() + 10));
      }
    }
    // When an id appears on more than one line, the last of those lines decides its tick.
    ticks[std::stoll(std::string(digits))] = std::move(tick);
  }
  return ticks;
}

}  // namespace

// items is taken by value so it can be sorted here.
std::string due_dates_note(const FrontMatter& fields, std::vector<DueItem> items,
                           std::string_view previous) {
  // Dated items come first. Within them, due_at is compared as text, then name, then id; the
  // stable sort keeps the input order for any exact ties left.
  std::stable_sort(items.begin(), items.end(), [](const DueItem& a, const DueItem& b) {
    if (a.due_day.has_value() != b.due_day.has_value()) return a.due_day.has_value();
    if (a.due_at != b.due_at) return a.due_at < b.due_at;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  const auto ticks = previous_ticks(previous);
  std::string out = front_matter(fields);
  out +=
      "%% Tessarine rewrites this note on every Canvas sync. Your ticks are kept; other changes "
      "here are not. %%\n\n";
  for (const auto& item : items) {
    const auto tick = ticks.find(item.id);
    const bool student_ticked = tick != ticks.end() && tick->second.ticked;
    // Either a hand-in on Canvas or the student's earlier tick checks the box, so a box the
    // student ticked stays checked on every sync.
    out += (item.handed_in || student_ticked) ? "- [x] " : "- [ ] ";
    out += item.target.empty() ? inline_text(item.name) : wikilink(item.target, item.name);
    if (item.due_day) out += " \xF0\x9F\x93\x85 " + *item.due_day;  // 📅
    // A done stamp is carried over only for lines the student ticked in the previous note; a box
    // checked only by a hand-in gets none.
    if (student_ticked && !tick->second.done.empty()) out += " " + tick->second.done;
    out += " ^canvas-" + std::to_string(item.id) + "\n";
  }
  return out;
}

}  // namespace tessarine::sync
