// Pieces of Markdown built from text: escaping so that Markdown and Obsidian
// show the text as it is, code spans, link destinations and wikilinks.
#pragma once

#include <string>
#include <string_view>

namespace tessarine::markdown {

// Appends `text` (already free of white space runs) so that it reads the same
// when rendered: emphasis, code, links, math, tags, highlights, comments,
// entities and HTML are kept from forming. `before` and `after` are the
// characters around it in the output: ' ' at the start of a line or for white
// space, '\0' when not yet known.
void append_escaped(std::string& out, std::string_view text, char before, char after = '\0');

// Escapes what would make a line of text a list item, quote, or heading
// underline, given the line starts a line of its block.
void escape_line_start(std::string& line);

// `code` (non-empty, collapsed) as an inline code span. Inside a table cell
// a "|" would end the cell, so it is escaped there.
std::string code_span(std::string_view code, bool in_table);

// The run of backticks that fences `code`: longer than any run inside it.
std::string code_fence(std::string_view code);

// LaTeX as inline math, white space collapsed, or empty when there is none.
std::string inline_math(std::string_view latex, bool in_table);

// The same as display math, "$$…$$".
std::string display_math(std::string_view latex, bool in_table);

// An address inside (…) of a Markdown link or image.
std::string link_destination(std::string_view url);

// A vault-relative path as a Markdown link destination, for paths a
// wikilink cannot hold.
std::string path_destination(std::string_view path);

// True when the path can sit inside [[…]] as it is.
bool wikilink_safe(std::string_view path);

// Text for after the "|" of a wikilink: nothing in it can end the link.
std::string wikilink_alias(std::string_view text);

}  // namespace tessarine::markdown
