// Task lines as the Tasks plugin writes them: a list item with a status box
// and a due day among the fields that end it ("- [ ] Essay 📅 2025-05-01").
#include <algorithm>
#include <array>
#include <optional>

#include "brain/vault/note_syntax.hpp"

namespace tessarine::brain {
namespace {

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

// The Tasks plugin reads a task's fields from the end of its line, one at a
// time, and stops at the first text that is no field: a due day followed by
// more words is no due day, one followed by a tag, a block id or another
// field is.
enum class FieldValue { day, priority, words, letters, id, ids };

struct Field {
  std::array<std::string_view, 3> signs;
  FieldValue value;
  bool due = false;
};

constexpr std::array<Field, 11> kFields = {{
    {{"\xF0\x9F\x93\x85", "\xF0\x9F\x93\x86", "\xF0\x9F\x97\x93"}, FieldValue::day, true},
    {{"\xE2\x8F\xB3", "\xE2\x8C\x9B"}, FieldValue::day},  // scheduled
    {{"\xF0\x9F\x9B\xAB"}, FieldValue::day},              // start
    {{"\xE2\x9E\x95"}, FieldValue::day},                  // created
    {{"\xE2\x9C\x85"}, FieldValue::day},                  // done
    {{"\xE2\x9D\x8C"}, FieldValue::day},                  // cancelled
    {{"\xF0\x9F\x94\xBA", "\xE2\x8F\xAB", "\xF0\x9F\x94\xBC"}, FieldValue::priority},
    {{"\xF0\x9F\x94\xBD", "\xE2\x8F\xAC"}, FieldValue::priority},
    {{"\xF0\x9F\x94\x81"}, FieldValue::words},    // recurrence: "every week on Monday"
    {{"\xF0\x9F\x8F\x81"}, FieldValue::letters},  // on completion
    {{"\xF0\x9F\x86\x94"}, FieldValue::id},
}};
constexpr Field kDependsOn = {{"\xE2\x9B\x94"}, FieldValue::ids};
constexpr std::string_view kVariationSelector = "\xEF\xB8\x8F";

bool is_ascii_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_id_char(char c) {
  return is_ascii_alnum(c) || c == '-' || c == '_';
}

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// How many bytes at the end of `text` the field's value takes (spaces
// between sign and value included), or npos.
std::size_t value_length(std::string_view text, FieldValue value) {
  std::size_t n = 0;
  const auto run = [&](auto accepts) {
    while (n < text.size() && accepts(text[text.size() - n - 1])) ++n;
  };
  switch (value) {
    case FieldValue::day: {
      if (text.size() < 10) return std::string_view::npos;
      const auto day = text.substr(text.size() - 10);
      for (std::size_t i = 0; i < 10; ++i) {
        if ((i == 4 || i == 7) ? day[i] != '-' : !is_digit(day[i])) return std::string_view::npos;
      }
      n = 10;
      break;
    }
    case FieldValue::priority:
      return 0;
    case FieldValue::words:
      run([](char c) { return is_ascii_alnum(c) || c == ',' || c == ' ' || c == '!'; });
      return trim_ascii(text.substr(text.size() - n)).empty() ? std::string_view::npos : n;
    case FieldValue::letters:
      run([](char c) { return is_ascii_alnum(c) && !is_digit(c); });
      if (n == 0) return std::string_view::npos;
      break;
    case FieldValue::id:
      run(is_id_char);
      if (n == 0) return std::string_view::npos;
      break;
    case FieldValue::ids: {
      run([](char c) { return is_id_char(c) || c == ',' || c == ' '; });
      const auto ids = trim_ascii(text.substr(text.size() - n));
      if (ids.empty() || !is_id_char(ids.front()) || ids.find(",,") != std::string_view::npos) {
        return std::string_view::npos;
      }
      return n;
    }
  }
  run([](char c) { return c == ' '; });
  return n;
}

// The text before `field` when `text` ends with it, else nothing.
std::optional<std::string_view> before_field(std::string_view text, const Field& field) {
  const std::size_t length = value_length(text, field.value);
  if (length == std::string_view::npos) return std::nullopt;
  auto rest = text.substr(0, text.size() - length);
  if (rest.ends_with(kVariationSelector)) rest.remove_suffix(kVariationSelector.size());
  for (const auto sign : field.signs) {
    if (!sign.empty() && rest.ends_with(sign)) return rest.substr(0, rest.size() - sign.size());
  }
  return std::nullopt;
}

// The text before a tag that ends `text` ("... #school"), else nothing.
std::optional<std::string_view> before_tag(std::string_view text) {
  const std::size_t hash = text.rfind('#');
  if (hash == std::string_view::npos || hash + 1 == text.size()) return std::nullopt;
  if (hash > 0 && !is_space(text[hash - 1])) return std::nullopt;
  if (text.find_first_of(" !@#$%^&*(),.?\":{}|<>", hash + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return text.substr(0, hash);
}

// The due day of a task whose text after the box is `text`, or empty.
std::string due_day(std::string_view text) {
  text = trim_right(text);
  // A block id ("^abc-1") goes first.
  if (const std::size_t caret = text.rfind(" ^"); caret != std::string_view::npos) {
    const auto id = text.substr(caret + 2);
    if (!id.empty() &&
        std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; })) {
      text = trim_right(text.substr(0, caret));
    }
  }
  std::string_view due;
  // The plugin's own bound on fields read.
  for (int round = 0; round < 20; ++round) {
    std::optional<std::string_view> rest;
    for (const auto& field : kFields) {
      if ((rest = before_field(text, field))) {
        if (field.due) due = text.substr(text.size() - 10);
        break;
      }
    }
    if (!rest) rest = before_field(text, kDependsOn);
    if (!rest) rest = before_tag(text);
    if (!rest) break;
    text = trim_right(*rest);
  }
  return is_calendar_day(due) ? std::string(due) : std::string();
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

std::vector<TaskLine> open_task_lines(std::string_view body, const std::vector<Range>& code) {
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
      if (open && !inside(code, start + box)) {
        auto day = due_day(line.substr(box + 3));
        if (!day.empty())
          tasks.push_back({{start, start + line.size()}, start + box, std::move(day)});
      }
    }
    start = end + 1;
  }
  return tasks;
}

TaskLine* task_at(std::vector<TaskLine>& tasks, std::size_t at) {
  const auto after =
      std::upper_bound(tasks.begin(), tasks.end(), at,
                       [](std::size_t value, const TaskLine& t) { return value < t.line.first; });
  if (after == tasks.begin() || at >= std::prev(after)->line.second) return nullptr;
  return &*std::prev(after);
}

}  // namespace tessarine::brain
