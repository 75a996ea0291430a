// TeX that a teacher types into the text of a page, between the delimiters
// Canvas's MathJax renders: \( … \) inline, \[ … \] and $$ … $$ on a line of
// their own.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tessarine::tex_delimiters {

struct Span {
  std::size_t start = 0;     // the opening delimiter
  std::size_t body = 0;      // the TeX
  std::size_t body_end = 0;  // the closing delimiter
  std::size_t end = 0;       // just past it
  bool display = false;
};

struct Found {
  std::vector<Span> spans;  // in order, not overlapping
  // Some opening delimiter has no closing one after it: the TeX may go on
  // in the text that follows.
  bool unclosed = false;
};

// Every delimited span of TeX. An opening delimiter without its closing
// one, or with only white space before it, is text; so is a single "$",
// which MathJax leaves alone on Canvas.
Found find_spans(std::string_view text);

}  // namespace tessarine::tex_delimiters
