// Small pieces of the notes the sync writes about a class: Canvas's text as
// text, links that can only lead where a student expects, points and local
// times written the way Canvas shows them.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tessarine::sync {

// Canvas text as one line: line breaks and runs of white space become one
// space, control characters and line separators go, the ends are trimmed.
std::string single_line(std::string_view text);

// Canvas text (a title, a name, a rating) as one line of Markdown that shows
// exactly that text: single_line, then Markdown and HTML escaped.
std::string plain_text(std::string_view text);

// `[text](<address>)` when the address is http, https or mailto; otherwise
// the text alone, since anything else (javascript:, data:, file:) must never
// become clickable in a student's note.
std::string web_link(std::string_view text, std::string_view address);

// `[[path|text]]` to a note or file in the vault (a note's path without
// ".md"). Inside a table cell the "|" is escaped, as Obsidian needs there.
// A path a wikilink can't hold becomes a Markdown link to it.
std::string vault_link(std::string_view path, std::string_view text, bool in_table = false);

// A vault-relative note path without its ".md", as wikilinks name notes.
std::string note_target(std::string_view path);

// Points as Canvas prints them: no trailing zeros, at most two decimals
// ("20", "18.5", "87.46").
std::string points_text(double points);

// Canvas's ISO 8601 time as the student's local "YYYY-MM-DD HH:MM"; nothing
// when it is absent or unreadable.
std::optional<std::string> local_date_time(std::string_view iso_time);

// A moment as the student's local "YYYY-MM-DD HH:MM".
std::string local_minute(std::time_t when);

}  // namespace tessarine::sync
