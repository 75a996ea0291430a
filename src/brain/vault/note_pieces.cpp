// Cutting a huge note into pieces md4c reads one by one, so that each piece
// reads as it would inside the whole note.
#include <algorithm>

#include "brain/vault/note_syntax.hpp"

namespace tessarine::brain {
namespace {

bool is_fence(std::string_view line, char& mark, std::size_t& length) {
  std::size_t i = 0;
  while (i < line.size() && i < 4 && line[i] == ' ') ++i;
  if (i == 4 || i >= line.size() || (line[i] != '`' && line[i] != '~')) return false;
  std::size_t run = i;
  while (run < line.size() && line[run] == line[i]) ++run;
  if (run - i < 3) return false;
  mark = line[i];
  length = run - i;
  return true;
}

// The bytes of white space at text[at] that make up 4 columns, or 0 when
// there are fewer.
std::size_t indent_of_four(std::string_view text, std::size_t at) {
  std::size_t columns = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == ' ') {
      ++columns;
    } else if (text[i] == '\t') {
      columns += 4 - columns % 4;
    } else {
      return 0;
    }
    if (columns >= 4) return i + 1 - at;
  }
  return 0;
}

// Whether a run of lines leaves a bracket or a code span open, line by line.
struct OpenSpans {
  std::size_t brackets = 0;
  bool code = false;
  void read(std::string_view line) {
    for (const char c : line) {
      if (c == '`') code = !code;
      if (c == '[') ++brackets;
      if (c == ']' && brackets > 0) --brackets;
    }
  }
  bool closed() const { return brackets == 0 && !code; }
};

// Where a long line is cut, a piece past `from`: after white space, where
// no bracket, parenthesis or code span is open; else a piece later where at
// least no word is cut in two; else anywhere but inside a "[[".
std::size_t cut_in_line(std::string_view body, std::size_t from, std::size_t end,
                        std::size_t piece_size) {
  OpenSpans open;
  std::size_t parentheses = 0;
  for (std::size_t i = from; i < end; ++i) {
    const char c = body[i];
    if (i >= from + piece_size && is_space(body[i - 1]) && !is_space(c) && c != '[' && c != ']') {
      if ((open.closed() && parentheses == 0) || i >= from + 2 * piece_size) return i;
    }
    if (i >= from + 3 * piece_size && c != '[' && c != ']') return i;
    open.read(std::string_view(&body[i], 1));
    if (c == '(') ++parentheses;
    if (c == ')' && parentheses > 0) --parentheses;
  }
  return end;
}

}  // namespace

std::vector<Piece> pieces_of(std::string_view body, const PieceSizes& sizes) {
  if (body.size() <= sizes.whole_note) return {{0, body.size(), false}};
  const std::size_t piece_size = std::max<std::size_t>(sizes.piece, 1);
  std::vector<Piece> pieces;
  std::size_t piece = 0;      // where the current piece starts
  std::size_t paragraph = 0;  // where the current run of non-blank lines starts
  OpenSpans open;             // of the current run
  bool continues = false;     // whether the current piece goes on a run of lines
  bool after_blank = false;
  char fence_mark = 0;
  std::size_t fence_length = 0;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    end = end == std::string_view::npos ? body.size() : end + 1;
    const auto line = body.substr(start, end - start);
    const bool blank = trim_ascii(line).empty();
    if (fence_mark == 0 && start > piece) {
      const bool new_block = after_blank && !blank && !is_space(line.front());
      const bool long_run = start - paragraph >= piece_size;
      if (new_block && start - piece >= piece_size) {
        pieces.push_back({piece, start, continues});
        piece = paragraph = start;
        continues = false;
      } else if (long_run && ((indent_of_four(body, start) == 0 && open.closed()) ||
                              start - piece >= 2 * piece_size)) {
        pieces.push_back({piece, start, continues});
        piece = paragraph = start;
        continues = true;
      }
    }
    if (blank) {
      paragraph = end;
      open = {};
    } else {
      open.read(line);
    }
    after_blank = blank;
    char mark = 0;
    std::size_t length = 0;
    if (is_fence(line, mark, length)) {
      if (fence_mark == 0) {
        fence_mark = mark, fence_length = length;
      } else if (mark == fence_mark && length >= fence_length &&
                 trim_ascii(line.substr(line.find(mark) + length)).empty()) {
        fence_mark = 0;
      }
    }
    // A line longer than a piece, outside code, is cut inside.
    for (std::size_t from = std::max(piece, start);
         fence_mark == 0 && end - from > 2 * piece_size;) {
      const std::size_t cut = cut_in_line(body, from, end, piece_size);
      if (cut >= end) break;
      pieces.push_back({piece, cut, continues});
      piece = paragraph = from = cut;
      continues = true;
    }
    start = end;
  }
  if (piece < body.size()) pieces.push_back({piece, body.size(), continues});
  return pieces;
}

void continue_run(std::string& view, std::size_t begin, const std::vector<Range>& code) {
  const std::size_t indent = indent_of_four(view, begin);
  if (indent == 0) return;
  // The line before the cut starts after the line end before that line's end.
  const std::size_t probe = view[begin - 1] == '\n' ? begin - 1 : begin;
  const std::size_t newline = probe == 0 ? std::string::npos : view.rfind('\n', probe - 1);
  const std::size_t before = newline == std::string::npos ? 0 : newline + 1;
  const std::size_t code_indent = indent_of_four(view, before);
  if (code_indent > 0 && inside(code, before + code_indent)) return;
  std::fill_n(view.begin() + static_cast<std::ptrdiff_t>(begin), indent, 'w');
}

}  // namespace tessarine::brain
