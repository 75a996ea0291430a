// Finding links and tags in a note. md4c gives the Markdown structure (which
// bytes are code, which spans are Markdown links); wikilinks, comments and
// tags are then read from the raw bytes outside the code, because md4c's own
// wikilink extension misses embeds and long targets.
#include <md4c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "brain/links.hpp"

namespace tessarine::brain {
namespace {

using Range = std::pair<std::size_t, std::size_t>;  // [begin, end) in the body

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view skip_byte_order_marks(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// --- Tags --------------------------------------------------------------------

// Decodes one UTF-8 code point at text[at]; 0 bytes when malformed.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char b0 = b(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Letters, digits, "_", "-", "/"; beyond ASCII everything but spaces and
// punctuation, so that "#café" and "#日本" are tags and "#tag…" ends before "…".
bool is_tag_code_point(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '_' || cp == '-' || cp == '/';
  }
  if (cp <= 0xBF || cp == 0xD7 || cp == 0xF7) return false;  // Latin-1 signs
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;            // punctuation, symbols
  if (cp >= 0x3000 && cp <= 0x303F) return false;            // CJK punctuation
  if (cp >= 0xFE30 && cp <= 0xFE6F) return false;            // compatibility forms
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;            // full-width signs
  if ((cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) ||
      (cp >= 0xFF5B && cp <= 0xFF65) || cp == 0xFEFF) {
    return false;
  }
  return true;
}

// The length in bytes of the tag that starts at text[at] (after its "#"),
// or 0 when there is none: it needs at least one character that is not a
// digit.
std::size_t tag_length(std::string_view text, std::size_t at) {
  std::size_t end = at;
  bool non_digit = false;
  while (end < text.size()) {
    char32_t cp = 0;
    const std::size_t length = decode_utf8(text, end, cp);
    if (length == 0 || !is_tag_code_point(cp)) break;
    if (cp < '0' || cp > '9') non_digit = true;
    end += length;
  }
  return non_digit ? end - at : 0;
}

class TagSet {
 public:
  explicit TagSet(std::vector<std::string>& out) : out_(out) {}
  // Tags compare without ASCII case; the first spelling is kept.
  void add(std::string_view tag) {
    if (seen_.insert(lower_ascii(tag)).second) out_.emplace_back(tag);
  }

 private:
  std::vector<std::string>& out_;
  std::unordered_set<std::string> seen_;
};

// --- Wikilinks -----------------------------------------------------------------

// "Note#Heading|alias" → "Note"; "Note\|alias" (escaped inside a table) → "Note".
std::string_view wiki_target(std::string_view inner) {
  inner = inner.substr(0, inner.find('|'));
  inner = inner.substr(0, inner.find('#'));
  while (!inner.empty() && inner.back() == '\\') inner.remove_suffix(1);
  return trim_ascii(inner);
}

// Where the wikilink opened at text[at] ("[[") closes: the index of its
// "]]", or npos when the line ends first. `restart` is set when another "[["
// comes first: the link, if any, starts there.
std::size_t wikilink_close(std::string_view text, std::size_t at, std::size_t limit,
                           std::size_t& restart) {
  restart = std::string_view::npos;
  for (std::size_t i = at + 2; i + 1 < limit; ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') return std::string_view::npos;
    if (c == ']' && text[i + 1] == ']') return i;
    if (c == '[' && text[i + 1] == '[') {
      restart = i;
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

void add_wikilink(std::vector<Link>& links, std::string_view inner) {
  const auto target = wiki_target(inner);
  if (!target.empty()) links.push_back(Link{std::string(target), LinkForm::wiki});
}

void scan_plain_wikilinks(std::string_view text, std::vector<Link>& links) {
  std::size_t at = 0;
  while ((at = text.find("[[", at)) != std::string_view::npos) {
    std::size_t restart = 0;
    const std::size_t close = wikilink_close(text, at, text.size(), restart);
    if (close != std::string_view::npos) {
      add_wikilink(links, text.substr(at + 2, close - at - 2));
      at = close + 2;
    } else {
      at = restart != std::string_view::npos ? restart : at + 2;
    }
  }
}

// --- Front matter ----------------------------------------------------------------

struct FrontMatter {
  std::string_view yaml;  // between the fences
  std::string_view body;  // everything after the closing fence
};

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

// Front matter is a "---" first line up to a "---" or "..." line; without a
// closing line there is none.
FrontMatter split_front_matter(std::string_view text) {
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

void read_front_matter(std::string_view yaml, NoteContent& content, TagSet& tags) {
  scan_plain_wikilinks(yaml, content.links);
  bool in_tag_list = false;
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
    if (key != "tags" && key != "tag") continue;
    const auto value = trim_ascii(line.substr(colon + 1));
    if (value.empty()) {
      in_tag_list = true;
    } else {
      add_inline_tags(tags, value);
    }
  }
}

// --- Markdown structure through md4c ------------------------------------------------

struct MarkdownLink {
  std::string target;
  std::size_t at;  // where the link stands in the body, for the comment check
};

struct Structure {
  const char* begin;
  std::size_t size;
  std::vector<Range> code;
  std::vector<MarkdownLink> links;
  std::size_t last_text_end = 0;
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
  }
  return 0;
}

int on_leave_span(MD_SPANTYPE, void*, void*) {
  return 0;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  auto& state = *static_cast<Structure*>(user);
  // Some texts (line breaks, replacement characters) are md4c's own
  // constants rather than bytes of the note.
  if (text < state.begin || text + size > state.begin + state.size) return 0;
  const auto begin = static_cast<std::size_t>(text - state.begin);
  state.last_text_end = begin + size;
  if (type == MD_TEXT_CODE && size > 0) {
    if (!state.code.empty() && state.code.back().second >= begin) {
      state.code.back().second = std::max(state.code.back().second, begin + size);
    } else {
      state.code.emplace_back(begin, begin + size);
    }
  }
  return 0;
}

Structure read_structure(std::string_view body) {
  Structure state{body.data(), body.size(), {}, {}, 0};
  MD_PARSER parser{};
  // No math spans: md4c's "$" rule is looser than Obsidian's, and a span
  // between two prices would hide the code spans inside it.
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
  parser.enter_block = on_block;
  parser.leave_block = on_block;
  parser.enter_span = on_enter_span;
  parser.leave_span = on_leave_span;
  parser.text = on_text;
  md_parse(body.data(), static_cast<MD_SIZE>(body.size()), &parser, &state);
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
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

// Reads wikilinks, %%comments%% and tags from the body, skipping the code
// ranges md4c found. Gives the comment ranges, for the Markdown links.
std::vector<Range> scan_body(std::string_view body, const std::vector<Range>& code,
                             NoteContent& content, TagSet& tags) {
  std::vector<Range> comments;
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
      while (i < limit && base[i] != '[' && base[i] != '#' && base[i] != '%') ++i;
    }
    if (i >= limit) {
      at = limit;
      continue;
    }
    const char c = base[i];
    if (c == '%') {
      if (i + 1 < limit && base[i + 1] == '%') {
        if (in_comment) {
          comments.emplace_back(comment_start, i + 2);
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
    if (c == '[') {
      if (i + 1 < limit && base[i + 1] == '[') {
        std::size_t restart = 0;
        const std::size_t close = wikilink_close(body, i, limit, restart);
        if (close != std::string_view::npos) {
          add_wikilink(content.links, body.substr(i + 2, close - i - 2));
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
  if (in_comment) comments.emplace_back(comment_start, size);
  return comments;
}

bool inside(const std::vector<Range>& ranges, std::size_t at) {
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), at,
                       [](std::size_t value, const Range& r) { return value < r.first; });
  return after != ranges.begin() && at < std::prev(after)->second;
}

}  // namespace

NoteContent parse_note(std::string_view text) {
  NoteContent content;
  TagSet tags(content.tags);
  const auto split = split_front_matter(skip_byte_order_marks(text));
  read_front_matter(split.yaml, content, tags);

  const Structure structure = read_structure(split.body);
  const auto comments = scan_body(split.body, structure.code, content, tags);
  for (const auto& link : structure.links) {
    if (inside(comments, link.at)) continue;
    auto target = markdown_target(link.target);
    if (!target.empty()) content.links.push_back(Link{std::move(target), LinkForm::markdown});
  }
  return content;
}

}  // namespace tessarine::brain
