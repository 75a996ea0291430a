#include "sync/convert/markdown_text.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace tessarine::markdown {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// Letters of other scripts count as word characters, as CommonMark's
// flanking rules treat them.
bool is_word(char c) {
  return is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80;
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// "&name;" or "&#123;" would be read as a character reference.
// A ";" in the next piece of text would need an element between them, which
// leaves markup there or starts a new text run; so only this piece counts.
bool starts_entity(std::string_view text, std::size_t amp) {
  std::size_t i = amp + 1;
  while (i < text.size() && (is_ascii_alnum(text[i]) || text[i] == '#')) ++i;
  return i > amp + 1 && i < text.size() && text[i] == ';';
}

// LaTeX with white space collapsed and what would end the math escaped.
std::string math_body(std::string_view latex, bool in_table) {
  std::string collapsed;
  bool space = false;
  for (char c : latex) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = true;
      continue;
    }
    if (space && !collapsed.empty()) collapsed += ' ';
    space = false;
    collapsed += c;
  }
  std::string out;
  for (std::size_t i = 0; i < collapsed.size(); ++i) {
    const char c = collapsed[i];
    // A bare dollar would end the math early; \$ is a dollar in LaTeX too.
    if (c == '$' && (i == 0 || collapsed[i - 1] != '\\')) out += '\\';
    if (c == '|' && in_table) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, char before, char after) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char prev = i > 0 ? text[i - 1] : before;
    const char next = i + 1 < text.size() ? text[i + 1] : after;
    bool escape = false;
    switch (c) {
      case '\\':
      case '`':
      case '*':
      case '[':
      case ']':
      case '$':
      case '~':
      case '#':
      case '|':
        escape = true;
        break;
      case '_':
        escape = !(is_word(prev) && is_word(next));
        break;
      case '<':
        escape = next == '\0' || is_alpha(next) || next == '/' || next == '!' || next == '?';
        break;
      case '&':
        escape = starts_entity(text, i);
        break;
      case '=':  // ==highlight==
      case '%':  // %%comment%%
        escape = prev == c || next == c;
        break;
      case '^':  // a block reference at the end of a line
        escape = is_space(prev);
        break;
      default:
        break;
    }
    if (escape) out += '\\';
    out += c;
  }
}

void escape_line_start(std::string& line) {
  if (line.empty()) return;
  const char first = line[0];
  if (first == '>') {
    line.insert(0, 1, '\\');
    return;
  }
  if ((first == '-' || first == '+') && (line.size() == 1 || line[1] == ' ')) {
    line.insert(0, 1, '\\');
    return;
  }
  // A line of only "-" or "=" underlines the line above as a heading, or
  // draws a rule.
  if (first == '-' || first == '=') {
    const bool only =
        std::all_of(line.begin(), line.end(), [&](char c) { return c == first || c == ' '; });
    if (only) {
      line.insert(0, 1, '\\');
      return;
    }
  }
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0 && digits <= 9 && digits < line.size() &&
      (line[digits] == '.' || line[digits] == ')') &&
      (digits + 1 == line.size() || line[digits + 1] == ' ')) {
    line.insert(digits, 1, '\\');
  }
}

std::string code_fence(std::string_view code) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(longest + 1, '`');
}

std::string code_span(std::string_view code, bool in_table) {
  const std::string fence = code_fence(code);
  // A space keeps a backtick at either end from joining the fence.
  const bool pad = code.front() == '`' || code.back() == '`';
  std::string out = fence;
  if (pad) out += ' ';
  for (char c : code) {
    if (c == '|' && in_table) out += '\\';
    out += c;
  }
  if (pad) out += ' ';
  out += fence;
  return out;
}

std::string inline_math(std::string_view latex, bool in_table) {
  const std::string body = math_body(latex, in_table);
  return body.empty() ? std::string() : "$" + body + "$";
}

std::string display_math(std::string_view latex, bool in_table) {
  const std::string body = math_body(latex, in_table);
  return body.empty() ? std::string() : "$$" + body + "$$";
}

std::string link_destination(std::string_view url) {
  return percent_encode_where(url, [](unsigned char byte) {
    return byte <= 0x20 || byte == 0x7F || byte == '<' || byte == '>' || byte == '(' ||
           byte == ')' || byte == '\\' || byte == '|' || byte == '`';
  });
}

std::string path_destination(std::string_view path) {
  return percent_encode_where(path, [](unsigned char byte) {
    return !(is_ascii_alnum(static_cast<char>(byte)) || byte == '-' || byte == '.' || byte == '_' ||
             byte == '~' || byte == '/');
  });
}

bool wikilink_safe(std::string_view path) {
  if (path.empty()) return false;
  return std::none_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '|' || c == '[' || c == ']' || c == '#' ||
           c == '^' || c == '\\';
  });
}

std::string wikilink_alias(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '|':
      case '\\':
        out += '/';
        break;
      case '[':
        out += '(';
        break;
      case ']':
        out += ')';
        break;
      case '\n':
      case '\r':
      case '\t':
        out += ' ';
        break;
      // A backslash can't escape inside [[…]]: angle brackets become their
      // look-alikes, so no tag can form there.
      case '<':
        out += "\xE2\x80\xB9";  // ‹
        break;
      case '>':
        out += "\xE2\x80\xBA";  // ›
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tessarine::markdown
