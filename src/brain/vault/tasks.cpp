// Task lines as the Tasks plugin writes them: a list item with a status box
// and a due day after a calendar sign ("- [ ] Essay 📅 2025-05-01").
#include <algorithm>
#include <array>

#include "brain/vault/note_syntax.hpp"

namespace tessarine::brain {
namespace {

// The Tasks plugin's due signs: 📅, and its alternatives 📆 and 🗓.
constexpr std::array<std::string_view, 3> kDueSigns = {"\xF0\x9F\x93\x85", "\xF0\x9F\x93\x86",
                                                       "\xF0\x9F\x97\x93"};
constexpr std::string_view kVariationSelector = "\xEF\xB8\x8F";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Where the status box's "[" stands when `line` is a list item with one
// ("- [ ]", "* [x]", "1. [/]"; under "> " quotes too), else npos.
std::size_t task_box(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '>')) ++i;
  if (i < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+')) {
    ++i;
  } else {
    const std::size_t digits = i;
    while (i < line.size() && is_digit(line[i])) ++i;
    if (i == digits || i - digits > 9 || i >= line.size() || (line[i] != '.' && line[i] != ')')) {
      return std::string_view::npos;
    }
    ++i;
  }
  const std::size_t marker_end = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == marker_end || i + 2 >= line.size() || line[i] != '[' || line[i + 2] != ']') {
    return std::string_view::npos;
  }
  if (i + 3 < line.size() && line[i + 3] != ' ' && line[i + 3] != '\t') {
    return std::string_view::npos;
  }
  return i;
}

// The first due day written after a due sign, or empty.
std::string due_day(std::string_view line) {
  for (std::size_t at = line.find('\xF0'); at != std::string_view::npos;
       at = line.find('\xF0', at + 1)) {
    const auto rest = line.substr(at);
    const auto sign = std::find_if(kDueSigns.begin(), kDueSigns.end(),
                                   [&](std::string_view s) { return rest.starts_with(s); });
    if (sign == kDueSigns.end()) continue;
    auto day = rest.substr(sign->size());
    if (day.starts_with(kVariationSelector)) day.remove_prefix(kVariationSelector.size());
    while (!day.empty() && (day.front() == ' ' || day.front() == '\t')) day.remove_prefix(1);
    if (day.size() >= 10 && is_calendar_day(day.substr(0, 10)) &&
        (day.size() == 10 || !is_digit(day[10]))) {
      return std::string(day.substr(0, 10));
    }
  }
  return {};
}

}  // namespace

bool is_calendar_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(text[i])) return false;
  }
  const int year =
      (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  const int day = (text[8] - '0') * 10 + (text[9] - '0');
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::vector<TaskLine> open_task_lines(std::string_view body, const std::vector<Range>& code,
                                      const std::vector<Range>& comments) {
  std::vector<TaskLine> tasks;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t box = task_box(line);
    if (box != std::string_view::npos) {
      const char status = line[box + 1];
      const bool open = status != 'x' && status != 'X' && status != '-';
      if (open && !inside(code, start + box) && !inside(comments, start + box)) {
        auto day = due_day(line.substr(box + 3));
        if (!day.empty()) tasks.push_back({{start, start + line.size()}, std::move(day)});
      }
    }
    start = end + 1;
  }
  return tasks;
}

}  // namespace tessarine::brain
