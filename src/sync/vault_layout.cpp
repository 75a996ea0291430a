/*
 * Turns Canvas titles into vault names, note headers and the "Due dates" task list. Names pass
 * through clean(), which decodes UTF-8 and turns forbidden and space characters into single
 * spaces, and then finish(), which trims, cuts at a byte limit and falls back to "Untitled {id}".
 * distinct_names uses fold_case keys to find collisions. yaml_scalar feeds front_matter, and the
 * time helpers convert between Canvas's ISO text and time_t. due_dates_note sorts assignments and
 * brings back ticks that previous_ticks reads from the old note by each line's " ^canvas-{id}"
 * block id.
 */
#include "sync/vault_layout.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "base/text.hpp"

namespace tessarine::sync {
namespace {

// One UTF-8 character at `at`; an invalid byte decodes as U+FFFD with
// length 1, so the caller can keep it apart from a real U+FFFD.
char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  const auto decoded = decode_utf8_at(text, at);
  // A real U+FFFD decodes with length 3, so 0xFFFD with length 1 marks only an undecodable byte.
  length = decoded ? decoded->length : 1;
  return decoded ? decoded->value : 0xFFFD;
}

bool is_forbidden(char32_t ch) {
  // C0 controls, DEL and the C1 range 0x80–0x9F all become spaces, the same as the punctuation
  // below.
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return true;
  switch (ch) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case '#':
    case '^':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

bool is_space(char32_t ch) {
  return ch == ' ' || ch == 0x85 || ch == 0xA0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) ||
         ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_at_boundary(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string strip_spaces_and_dots(std::string text) {
  const auto keep = [](char ch) { return ch != ' ' && ch != '.'; };
  const auto first = std::find_if(text.begin(), text.end(), keep);
  const auto last = std::find_if(text.rbegin(), text.rend(), keep).base();
  // For an all-space-or-dot text, first is end and last is begin.
  if (first >= last) return {};
  return std::string(first, last);
}

// Forbidden and white-space characters to single spaces, trimmed.
std::string clean(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool pending_space = false;
  // A run of forbidden or space characters becomes one space, and only before a later kept
  // character, so "  A::B  " gives "A B".
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = 1;
    const char32_t ch = decode(name, at, length);
    if (is_forbidden(ch) || is_space(ch)) {
      pending_space = true;
    } else {
      if (pending_space && !out.empty()) out += ' ';
      pending_space = false;
      if (ch == 0xFFFD && length == 1) {
        // The stray byte is written as the valid three-byte U+FFFD.
        append_utf8(out, 0xFFFD);  // a stray byte never reaches the file system
      } else {
        out.append(name.substr(at, length));
      }
    }
    at += length;
  }
  return out;
}

std::string finish(std::string cleaned, std::size_t limit, long long id) {
  std::string name = strip_spaces_and_dots(std::move(cleaned));
  // The cut can leave a trailing space or dot, so the result is stripped again: "Week 1. Intro"
  // cut after "1." ends as "Week 1".
  name = strip_spaces_and_dots(cut_at_boundary(std::move(name), limit));
  // For example, "..." or "///" with id 42 gives "Untitled 42".
  if (name.empty()) return "Untitled " + std::to_string(id);
  return name;
}

locale_t utf8_locale() {
  // Built once on first use and kept for the life of the process. newlocale gives (locale_t)0 when
  // "C.UTF-8" is unavailable, and fold_case checks for that.
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return made;
  }();
  return locale;
}

}  // namespace

std::string safe_name(std::string_view name, long long id) {
  return finish(clean(name), kMaxNameBytes, id);
}

NameParts split_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // ".bashrc" and "notes." have no extension; "a.tar.gz" splits as "a.tar" and ".gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return {std::string(name), {}};
  }
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string safe_file_name(std::string_view display_name, long long id) {
  const NameParts parts = split_extension(display_name);
  // An extension keeps only what is safe in it, and never a space.
  std::string extension;
  if (!parts.extension.empty()) {
    // The extension is cleaned without its dot, loses every space and is capped at 16 bytes.
    // "report. p d f" gives ".pdf", and an extension that cleans to nothing is dropped along with
    // its dot.
    const std::string cleaned = clean(std::string_view(parts.extension).substr(1));
    for (const char ch : cleaned) {
      if (ch != ' ') extension += ch;
    }
    extension = cut_at_boundary(extension, 16);
    if (!extension.empty()) extension.insert(0, ".");
  }
  // The stem's budget leaves room for the extension: ".docx" takes 5 bytes, so the stem gets 115
  // and the whole name stays within 120.
  const std::size_t room = kMaxNameBytes > extension.size() ? kMaxNameBytes - extension.size() : 1;
  std::string stem = clean(parts.stem);
  if (parts.extension.empty()) return finish(std::move(stem), kMaxNameBytes, id);
  // The extension survives the fallback: "///.pdf" with id 7 gives "Untitled 7.pdf".
  return finish(std::move(stem), room, id) + extension;
}

std::string fold_case(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const locale_t locale = utf8_locale();
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = 1;
    char32_t ch = decode(name, at, length);
    // ASCII folds without the locale; other characters fold one code point at a time through
    // towlower_l.
    if (ch < 0x80) {
      out += lower_ascii(static_cast<char>(ch));
    } else if (locale != static_cast<locale_t>(0)) {
      append_utf8(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(ch), locale)));
    } else {
      // Without a locale, non-ASCII is kept as it is, so "É" and "é" stay distinct keys.
      out.append(name.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::map<long long, std::string> distinct_names(std::vector<FolderEntry> entries,
                                                bool keep_extension) {
  // Sorting by id makes the lowest id keep a contested name whatever the input order.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.id < b.id; });
  std::map<long long, std::string> names;
  std::set<std::string> taken;
  for (const auto& entry : entries) {
    std::string name = entry.name;
    // For example, {5, "Intro.md"} and {3, "intro.md"} with keep_extension give id 3 "intro.md"
    // and id 5 "Intro (5).md".
    if (taken.contains(fold_case(name))) {
      const std::string suffix = " (" + std::to_string(entry.id) + ")";
      if (keep_extension) {
        const NameParts parts = split_extension(name);
        name = parts.stem + suffix + parts.extension;
      } else {
        name += suffix;
      }
    }
    // The suffixed form is recorded as well, so later entries are compared against it.
    taken.insert(fold_case(name));
    names[entry.id] = std::move(name);
  }
  return names;
}

std::string canvas_copy_name(std::string_view name) {
  const NameParts parts = split_extension(name);
  // "Intro.md" gives "Intro (Canvas).md"; ".env" has no extension and gives ".env (Canvas)".
  return parts.stem + " (Canvas)" + parts.extension;
}

std::string yaml_scalar(std::string_view text) {
  // These words are compared after fold_case, so "True" or "NO" is quoted as well, keeping YAML
  // readers from taking them as booleans or null.
  static const std::set<std::string, std::less<>> reserved = {"true", "false", "yes", "no", "on",
                                                              "off",  "null",  "y",   "n",  "~"};
  bool plain = !text.empty() && text.size() < 200;
  if (plain) {
    const unsigned char first = static_cast<unsigned char>(text.front());
    // A plain scalar must start with a letter or a non-ASCII byte, so a date such as
    // "2026-09-01T05:59:59Z" is quoted.
    plain = std::isalpha(first) != 0 || first >= 0x80;
  }
  for (const char ch : text) {
    if (!plain) break;
    const auto byte = static_cast<unsigned char>(ch);
    // Characters such as ':', '#', '\'' and '"' are missing from this set, so "a: b" comes out
    // quoted.
    plain = byte >= 0x80 || std::isalnum(byte) != 0 || ch == ' ' || ch == '-' || ch == '_' ||
            ch == '.' || ch == '(' || ch == ')' || ch == ',' || ch == '/';
  }
  // A trailing space would be lost from a plain scalar.
  if (plain && text.back() == ' ') plain = false;
  if (plain && reserved.contains(fold_case(text))) plain = false;
  if (plain) return std::string(text);
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    const char32_t ch = decode(text, at, length);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || ch == 0x2028 ||
               ch == 0x2029 || ch == 0xFEFF) {
      char escaped[12];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(ch));
      out += escaped;
    } else if (ch == 0xFFFD && length == 1) {
      // The escape keeps the output valid UTF-8 and keeps the stray byte apart from a real U+FFFD.
      out += "\\uFFFD";
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out + "\"";
}

std::string front_matter(const FrontMatter& fields) {
  std::string out = "---\n";
  // The id is written as a bare integer, not through yaml_scalar.
  out += "canvas_id: " + std::to_string(fields.canvas_id) + "\n";
  out += "canvas_type: " + yaml_scalar(fields.canvas_type) + "\n";
  out += "course: " + yaml_scalar(fields.course) + "\n";
  out += "canvas_url: " + yaml_scalar(fields.canvas_url) + "\n";
  out += "updated_at: " + yaml_scalar(fields.updated_at) + "\n";
  out += "---\n";
  return out;
}

std::optional<std::time_t> parse_iso_time(std::string_view iso) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone[8] = {};
  const std::string text(iso.substr(0, 40));
  // %7s takes up to seven characters after the seconds into zone. With "Z" or no zone at all the
  // time is taken as UTC.
  const int got = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%7s", &year, &month, &day,
                              &hour, &minute, &second, zone);
  // Fewer than six fields, for example text with no seconds, gives nothing. Month and day are
  // checked only against 1–12 and 1–31.
  if (got < 6 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC, not as local time.
  std::time_t when = ::timegm(&parts);
  // Fractions of a second come before the zone: "…:00.000Z" or "…:00.5+02:00".
  std::string_view offset(zone);
  if (!offset.empty() && offset.front() == '.') {
    const auto end = offset.find_first_not_of("0123456789", 1);
    offset = end == std::string_view::npos ? std::string_view{} : offset.substr(end);
  }
  if (offset.size() >= 6 && (offset[0] == '+' || offset[0] == '-')) {
    const int hours = (offset[1] - '0') * 10 + (offset[2] - '0');
    const int minutes = (offset[4] - '0') * 10 + (offset[5] - '0');
    const int sign = offset[0] == '+' ? 1 : -1;
    // For example, "2026-09-01T05:59:59+02:00" gives hours 2 and sign +1; subtracting 7200 seconds
    // gives 03:59:59 UTC.
    when -= sign * (hours * 3600 + minutes * 60);
  }
  return when;
}

std::optional<std::string> local_day(std::string_view iso_time) {
  const auto when = parse_iso_time(iso_time);
  if (!when) return std::nullopt;
  std::tm local{};
  // The process's time zone decides the day: "2026-09-01T05:59:59Z" at UTC−6 gives "2026-08-31".
  if (::localtime_r(&*when, &local) == nullptr) return std::nullopt;
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return std::string(day);
}

std::string iso_time_utc(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char text[32];
  // This is the same form that parse_iso_time reads back.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each CR and LF becomes its own space, so "\r\n" leaves two spaces.
  for (const char ch : text) out += (ch == '\n' || ch == '\r') ? ' ' : ch;
  return out;
}

namespace {

// One task line's state as read back from the previous note.
struct PreviousTick {
  bool ticked = false;
  std::string done;  // "✅ YYYY-MM-DD" when the Tasks plugin added one
};

// The student's ticks in an earlier version of the note, by assignment id.
std::unordered_map<long long, PreviousTick> previous_ticks(std::string_view note) {
  std::unordered_map<long long, PreviousTick> ticks;
  constexpr std::string_view kBlock = " ^canvas-";
  constexpr std::string_view kDone = "\xE2\x9C\x85 ";  // ✅
  while (!note.empty()) {
    const auto end = note.find('\n');
    std::string_view line = note.substr(0, end);
    note = end == std::string_view::npos ? std::string_view{} : note.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    // The line must have the checkbox shape "- [?]"; line[3] holds the mark.
    if (line.size() < 6 || line[0] != '-' || line[1] != ' ' || line[2] != '[' || line[4] != ']') {
      continue;
    }
    // The last " ^canvas-" counts, so an assignment name that contains it doesn't. The 1–18 digits
    // that follow must run to the end, which keeps stoll within range.
    const auto block = line.rfind(kBlock);
    if (block == std::string_view::npos) continue;
    const std::string_view digits = line.substr(block + kBlock.size());
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    PreviousTick tick;
    tick.ticked = line[3] == 'x' || line[3] == 'X';
    const auto done = line.find(kDone);
    // The ✅ and the 10 characters after it are copied unchecked, and only for a ticked line that
    // has room for them.
    if (tick.ticked && done != std::string_view::npos && done + kDone.size() + 10 <= line.size()) {
      tick.done = std::string(line.substr(done, kDone.size() + 10));
    }
    // A later line with the same id replaces an earlier one.
    ticks[std::stoll(std::string(digits))] = std::move(tick);
  }
  return ticks;
}

}  // namespace

std::string due_dates_note(const FrontMatter& fields, std::vector<DueItem> items,
                           std::string_view previous) {
  std::stable_sort(items.begin(), items.end(), [](const DueItem& a, const DueItem& b) {
    // Dated items come before undated ones. Then due_at is compared as text, then name, then id.
    // The stable sort keeps the input order only for items with the same id, name and due_at.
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
    // handed_in forces a tick, so a student's untick of a handed-in assignment comes back ticked.
    out += (item.handed_in || student_ticked) ? "- [x] " : "- [ ] ";
    out += one_line(item.name);
    if (item.due_day) out += " \xF0\x9F\x93\x85 " + *item.due_day;  // 📅
    // A done date is carried over only when the student had ticked the line.
    if (student_ticked && !tick->second.done.empty()) out += " " + tick->second.done;
    // The block id ends the line, which is where previous_ticks looks for it on the next sync.
    out += " ^canvas-" + std::to_string(item.id) + "\n";
  }
  return out;
}

}  // namespace tessarine::sync
