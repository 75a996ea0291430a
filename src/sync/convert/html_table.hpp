// Tables: whether one fits Markdown's pipe form, and the cleaned HTML of one
// that does not (merged cells, lists or paragraphs inside cells), which
// Obsidian shows as it is.
#pragma once

#include <gumbo.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::html_table {

// True when no cell spans rows or columns and no cell or caption holds more
// than one paragraph or any list, heading, quote, code block, rule or table.
bool is_simple(const GumboNode* table);

// An address as the note should hold it (href or src, the element's
// data-api-endpoint, whether it is an image's); empty drops it.
using Resolve = std::function<std::string(std::string_view, std::string_view, bool)>;

// The table as HTML lines holding only structure, text formatting, links and
// images (no scripts, styles, classes or events), with no blank line, which
// would end the HTML in Markdown.
std::vector<std::string> serialize(const GumboNode* table, const Resolve& resolve);

}  // namespace tessarine::html_table
