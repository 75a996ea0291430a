// Finding links and tags in a note. md4c gives the Markdown structure (which
// bytes are code, which spans are Markdown links); wikilinks, comments, tags
// and tasks are then read from the raw bytes outside the code, because md4c's
// own wikilink extension misses embeds and long targets.
#include <md4c.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "base/text.hpp"
#include "brain/vault/links.hpp"
#include "brain/vault/note_syntax.hpp"
#include "contract/calendar_lines.hpp"

namespace tessarine::brain {
namespace {

// --- Markdown structure through md4c ------------------------------------------------

struct MarkdownLink {
  std::string target;
  std::size_t at;  // where the link stands in the body, for comments and tasks
};

struct Structure {
  const char* begin;
  std::size_t size;
  std::vector<Range> code;
  std::vector<MarkdownLink> links;
  std::size_t last_text_end = 0;
  // The link whose first text is still to come: that text places it.
  std::size_t unplaced = SIZE_MAX;
};

std::string attribute_text(const MD_ATTRIBUTE& attribute) {
  std::string out;
  for (std::size_t i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    const std::string_view part(attribute.text + attribute.substr_offsets[i],
                                attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
    if (attribute.substr_types[i] == MD_TEXT_NULLCHAR) {
      out += "\xEF\xBF\xBD";
    } else if (attribute.substr_types[i] == MD_TEXT_ENTITY) {
      if (part == "&amp;")
        out += '&';
      else if (part == "&lt;")
        out += '<';
      else if (part == "&gt;")
        out += '>';
      else if (part == "&quot;")
        out += '"';
      else if (part == "&#39;" || part == "&apos;")
        out += '\'';
      else
        out += part;
    } else {
      out += part;
    }
  }
  return out;
}

int on_block(MD_BLOCKTYPE, void*, void*) {
  return 0;
}

int on_enter_span(MD_SPANTYPE type, void* detail, void* user) {
  auto& state = *static_cast<Structure*>(user);
  if (type == MD_SPAN_A) {
    state.links.push_back(
        {attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href), state.last_text_end});
  } else if (type == MD_SPAN_IMG) {
    state.links.push_back(
        {attribute_text(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src), state.last_text_end});
  } else {
    return 0;
  }
  state.unplaced = state.links.size() - 1;
  return 0;
}

int on_leave_span(MD_SPANTYPE type, void*, void* user) {
  if (type == MD_SPAN_A || type == MD_SPAN_IMG) static_cast<Structure*>(user)->unplaced = SIZE_MAX;
  return 0;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  auto& state = *static_cast<Structure*>(user);
  // Some texts (line breaks, replacement characters) are md4c's own
  // constants rather than bytes of the note.
  if (text < state.begin || text + size > state.begin + state.size) return 0;
  const auto begin = static_cast<std::size_t>(text - state.begin);
  state.last_text_end = begin + size;
  if (state.unplaced != SIZE_MAX) {
    state.links[state.unplaced].at = begin;
    state.unplaced = SIZE_MAX;
  }
  if (type == MD_TEXT_CODE && size > 0) {
    if (!state.code.empty() && state.code.back().second >= begin) {
      state.code.back().second = std::max(state.code.back().second, begin + size);
    } else {
      state.code.emplace_back(begin, begin + size);
    }
  }
  return 0;
}

// What md4c reads instead of the note, byte for byte in the same places:
// NUL bytes (md4c is not safe with them; CommonMark replaces them) and the
// brackets of wikilinks (md4c has no use for them, and a paragraph full of
// them is its slowest case) become plain letters; a footnote definition
// "[^1]: text" stops looking like a link reference definition.
std::string markdown_view(std::string_view body) {
  std::string view(body);
  std::replace(view.begin(), view.end(), '\0', '\x1a');
  for (std::size_t at = view.find("[["); at != std::string::npos; at = view.find("[[", at)) {
    std::size_t restart = 0;
    const std::size_t close = wikilink_close(view, at, view.size(), restart);
    view[at] = view[at + 1] = 'w';
    if (close != std::string::npos) {
      view[close] = view[close + 1] = 'w';
      at = close + 2;
    } else {
      at = restart != std::string::npos ? restart : at + 2;
    }
  }
  for (std::size_t at = view.find("[^"); at != std::string::npos; at = view.find("[^", at + 2)) {
    std::size_t line = at;
    while (line > 0 && view[line - 1] == ' ' && at - line < 4) --line;
    if (line > 0 && view[line - 1] != '\n') continue;
    const std::size_t close = view.find(']', at + 2);
    if (close != std::string::npos && close + 1 < view.size() && view[close + 1] == ':' &&
        view.find('\n', at) > close) {
      view[at] = 'w';
    }
  }
  return view;
}

Structure read_structure(std::string_view body, const PieceSizes& sizes) {
  std::string view = markdown_view(body);
  Structure state{view.data(), view.size(), {}, {}, 0};
  MD_PARSER parser{};
  // No math spans: md4c's "$" rule is looser than Obsidian's, and a span
  // between two prices would hide the code spans inside it.
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
  parser.enter_block = on_block;
  parser.leave_block = on_block;
  parser.enter_span = on_enter_span;
  parser.leave_span = on_leave_span;
  parser.text = on_text;
  for (const auto& piece : pieces_of(view, sizes)) {
    if (piece.continues) continue_run(view, piece.begin, state.code);
    state.unplaced = SIZE_MAX;
    md_parse(view.data() + piece.begin, static_cast<MD_SIZE>(piece.end - piece.begin), &parser,
             &state);
  }
  return state;
}

// --- Markdown link targets --------------------------------------------------------

bool has_scheme(std::string_view target) {
  std::size_t i = 0;
  if (target.empty() || !std::isalpha(static_cast<unsigned char>(target[0]))) return false;
  while (i < target.size() && (std::isalnum(static_cast<unsigned char>(target[i])) ||
                               target[i] == '+' || target[i] == '.' || target[i] == '-')) {
    ++i;
  }
  // Two letters at least, so that a drive letter is not taken for a scheme.
  return i >= 2 && i < target.size() && target[i] == ':';
}

// The file part of a Markdown link's destination, decoded; empty for a link
// to an address with a scheme or to a heading of the same note.
std::string markdown_target(std::string_view destination) {
  destination = trim_ascii(destination);
  if (has_scheme(destination)) return {};
  destination = destination.substr(0, destination.find('#'));
  return std::string(trim_ascii(percent_decode(destination)));
}

// --- The raw pass ------------------------------------------------------------------

// The day of the open task on whose line a link stands at `at`, or empty;
// that task then counts as linked.
std::string_view task_day(std::vector<TaskLine>& tasks, const std::vector<Range>& hidden,
                          std::size_t at) {
  TaskLine* task = task_at(tasks, at);
  if (task == nullptr || inside(hidden, task->box)) return {};
  task->linked = true;
  return task->due;
}

// Reads wikilinks, %%comments%%, $math$ and tags from the body, skipping
// the code ranges md4c found. A wikilink that opens outside code runs to its
// "]]" even past a code span inside it ("[[Note|`code`]]"). Gives the ranges
// of comments and formulas, where Markdown links and tasks are none.
std::vector<Range> scan_body(std::string_view body, const std::vector<Range>& code,
                             std::vector<TaskLine>& tasks, LinkSet& links, TagSet& tags) {
  std::vector<Range> hidden;
  MathMisses misses;
  bool in_comment = false;
  std::size_t comment_start = 0;
  std::size_t next_code = 0;
  std::size_t at = 0;
  const std::size_t size = body.size();
  while (at < size) {
    while (next_code < code.size() && code[next_code].second <= at) ++next_code;
    if (next_code < code.size() && code[next_code].first <= at) {
      at = code[next_code].second;
      continue;
    }
    const std::size_t limit = next_code < code.size() ? code[next_code].first : size;
    const char* const base = body.data();
    // Jump to the next byte that can start anything of interest.
    std::size_t i = at;
    if (in_comment) {
      const void* found = std::memchr(base + i, '%', limit - i);
      i = found ? static_cast<std::size_t>(static_cast<const char*>(found) - base) : limit;
    } else {
      while (i < limit && base[i] != '[' && base[i] != '#' && base[i] != '%' && base[i] != '$') {
        ++i;
      }
    }
    if (i >= limit) {
      at = limit;
      continue;
    }
    const char c = base[i];
    if (c == '%') {
      if (i + 1 < limit && base[i + 1] == '%') {
        if (in_comment) {
          hidden.emplace_back(comment_start, i + 2);
        } else {
          comment_start = i;
        }
        in_comment = !in_comment;
        at = i + 2;
      } else {
        at = i + 1;
      }
      continue;
    }
    if (c == '$') {
      const std::size_t end = math_end(body, i, misses);
      if (end == std::string_view::npos) {
        at = i + 1;
      } else {
        hidden.emplace_back(i, end);
        at = end;
      }
      continue;
    }
    if (c == '[') {
      if (i + 1 < limit && base[i + 1] == '[') {
        std::size_t restart = 0;
        const std::size_t close = wikilink_close(body, i, size, restart);
        if (close != std::string_view::npos) {
          const auto target = wikilink_target(body.substr(i + 2, close - i - 2));
          if (!target.empty()) links.add(target, LinkForm::wiki, task_day(tasks, hidden, i));
          at = close + 2;
        } else {
          at = restart != std::string_view::npos ? restart : i + 2;
        }
      } else {
        at = i + 1;
      }
      continue;
    }
    // "#": a tag when it starts a line or follows white space.
    if (i == 0 || is_space(base[i - 1])) {
      const std::size_t length = tag_length(body.substr(0, limit), i + 1);
      if (length > 0) {
        tags.add(body.substr(i + 1, length));
        at = i + 1 + length;
        continue;
      }
    }
    at = i + 1;
  }
  if (in_comment) hidden.emplace_back(comment_start, size);
  return hidden;
}

}  // namespace

bool inside(const std::vector<Range>& ranges, std::size_t at) {
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), at,
                       [](std::size_t value, const Range& r) { return value < r.first; });
  return after != ranges.begin() && at < std::prev(after)->second;
}

namespace {

// Lines of the calendar's line form at the start of a line, outside code,
// comments and formulas.
void read_events(std::string_view body, const std::vector<Range>& code,
                 const std::vector<Range>& hidden, std::vector<ComingEvent>& events) {
  static constexpr std::string_view kMarker = "- \xF0\x9F\x93\x86 ";
  for (std::size_t at = body.find(kMarker); at != std::string_view::npos;
       at = body.find(kMarker, at + 1)) {
    if (at > 0 && body[at - 1] != '\n') continue;
    if (inside(code, at) || inside(hidden, at)) continue;
    const auto end = body.find('\n', at);
    const auto line = contract::parse_event_line(
        body.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (line) events.push_back({line->day, line->title});
  }
}

}  // namespace

NoteContent parse_note(std::string_view text) {
  return parse_note(text, PieceSizes{});
}

NoteContent parse_note(std::string_view text, const PieceSizes& sizes) {
  NoteContent content;
  TagSet tags(content.tags);
  LinkSet links(content.links);
  const auto split = split_front_matter(skip_byte_order_marks(text));
  read_front_matter(split.yaml, content, links, tags);

  const Structure structure = read_structure(split.body, sizes);
  auto tasks = open_task_lines(split.body, structure.code);
  // Comments and formulas: no Markdown link or task stands in them.
  const auto hidden = scan_body(split.body, structure.code, tasks, links, tags);
  for (const auto& link : structure.links) {
    if (inside(hidden, link.at)) continue;
    const auto target = markdown_target(link.target);
    if (!target.empty()) links.add(target, LinkForm::markdown, task_day(tasks, hidden, link.at));
  }
  const auto earliest = [](std::string& day, const std::string& other) {
    if (day.empty() || other < day) day = other;
  };
  for (const auto& task : tasks) {
    if (inside(hidden, task.box)) continue;
    earliest(content.due, task.due);
    if (!task.linked) earliest(content.deadline, task.due);
  }
  read_events(split.body, structure.code, hidden, content.events);
  return content;
}

}  // namespace tessarine::brain
