// HTML made safe to hand to the parser. The HTML5 parser checks element
// scope by walking its stack of open elements, so a page nesting tens of
// thousands of elements takes minutes; real pages nest a few dozen deep.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tessarine {

// The bytes with every ill-formed UTF-8 sequence replaced by U+FFFD, and
// every start tag dropped that would open an element while `max_open` are
// already open (counted per tag name, leaving out elements whose end tag the
// parser implies, void elements and raw text such as scripts).
std::string prepare_html(std::string_view html, std::size_t max_open);

// How deep a page may nest before its further start tags are dropped: real
// pages nest a few dozen deep.
inline constexpr std::size_t kMaxOpenElements = 512;

// The HTML parsed the one way the converter and the link reader read it:
// made safe first, with no error recording (each recorded error copies the
// stack of open elements). The tree points into the text it was parsed
// from, so both are kept together.
struct ParsedHtml {
  std::unique_ptr<std::string> input;
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output{nullptr, nullptr};

  explicit operator bool() const { return output != nullptr; }
  const GumboOutput* operator->() const { return output.get(); }
};
ParsedHtml parse_html(std::string_view html);

}  // namespace tessarine
