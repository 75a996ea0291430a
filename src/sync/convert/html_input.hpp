// HTML made safe to hand to the parser. The HTML5 parser checks element
// scope by walking its stack of open elements, so a page nesting tens of
// thousands of elements takes minutes; real pages nest a few dozen deep.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarine {

// The bytes with every ill-formed UTF-8 sequence replaced by U+FFFD, and
// every start tag dropped that would open an element while `max_open` are
// already open (counted per tag name, leaving out elements whose end tag the
// parser implies, void elements and raw text such as scripts).
std::string prepare_html(std::string_view html, std::size_t max_open);

}  // namespace tessarine
