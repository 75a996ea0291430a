// Front matter: the YAML block that opens a note, read only for what the
// graph needs (wikilinks in values, the tags, and the day it was made).
#include "brain/vault/note_syntax.hpp"

namespace tessarine::brain {
namespace {

// The next line of `text` from `at` without its line end; `at` moves past it.
std::string_view next_line(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  at = end < text.size() ? end + 1 : end;
  std::string_view line = text.substr(start, end - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view unquote(std::string_view text) {
  text = trim_ascii(text);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    text = trim_ascii(text.substr(1, text.size() - 2));
  }
  return text;
}

void add_front_matter_tag(TagSet& tags, std::string_view item) {
  item = unquote(item);
  while (item.starts_with('#')) item.remove_prefix(1);
  if (!item.empty() && tag_length(item, 0) == item.size()) tags.add(item);
}

// "tags: [a, b]", "tags: a, b" (commas or spaces), or the block list below.
void add_inline_tags(TagSet& tags, std::string_view value) {
  value = trim_ascii(value);
  if (value.starts_with('[') && value.ends_with(']')) value = value.substr(1, value.size() - 2);
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find_first_of(", \t", at);
    if (end == std::string_view::npos) end = value.size();
    add_front_matter_tag(tags, value.substr(at, end - at));
    at = end + 1;
  }
}

// The day a "created" or "date" value starts with, or a link to a day's
// note names.
std::string_view created_value_day(std::string_view value) {
  if (value.starts_with("[[") && value.ends_with("]]")) {
    auto target = value.substr(2, value.size() - 4);
    target = target.substr(0, target.find('|'));
    target = trim_ascii(target.substr(0, target.find('#')));
    return target.size() == 10 ? target : std::string_view();
  }
  return value.substr(0, 10);
}

}  // namespace

SplitNote split_front_matter(std::string_view text) {
  std::size_t at = 0;
  if (trim_end(next_line(text, at)) != "---") return {{}, text};
  const std::size_t yaml_start = at;
  while (at < text.size()) {
    const std::size_t line_start = at;
    const auto line = trim_end(next_line(text, at));
    if (line == "---" || line == "...") {
      return {text.substr(yaml_start, line_start - yaml_start), text.substr(at)};
    }
  }
  return {{}, text};
}

void read_front_matter(std::string_view yaml, NoteContent& content, LinkSet& links, TagSet& tags) {
  scan_plain_wikilinks(yaml, links);
  bool in_tag_list = false;
  std::string_view created_day;
  std::size_t at = 0;
  while (at < yaml.size()) {
    const auto line = next_line(yaml, at);
    const auto trimmed = trim_ascii(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    if (in_tag_list && (trimmed == "-" || trimmed.starts_with("- "))) {
      add_front_matter_tag(tags, trimmed.substr(1));
      continue;
    }
    in_tag_list = false;
    if (is_space(line.front())) continue;  // nested under some other key
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto key = lower_ascii(unquote(line.substr(0, colon)));
    const auto value = trim_ascii(line.substr(colon + 1));
    if (key == "created" || key == "date") {
      // "2024-09-01", "2024-09-01T10:00", "'2024-09-01 10:00'", "[[2024-09-01]]"
      // (a link to the daily note): the day.
      const auto day = created_value_day(unquote(value));
      if (is_calendar_day(day) && (key == "created" || created_day.empty())) created_day = day;
      continue;
    }
    if (key != "tags" && key != "tag") continue;
    if (value.empty()) {
      in_tag_list = true;
    } else {
      add_inline_tags(tags, value);
    }
  }
  content.created = created_day;
}

}  // namespace tessarine::brain
