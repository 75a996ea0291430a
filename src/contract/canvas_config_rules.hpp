// What the launcher saves in canvas_config.json and the engine reads back
// must pass the same rules, or the launcher could save settings the engine
// then refuses. Both programs clean what they take through these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarine::contract {

// The school's Canvas address as stored: white space trimmed at both ends
// and every "/" at its end removed. Nothing unless the rest begins with
// "https://" (byte for byte), is at least 12 bytes, is well-formed UTF-8 with
// no white space or control character anywhere, and names a host that reads
// the same to every parser, without credentials ("user:pass@"), query or
// fragment.
std::optional<std::string> clean_canvas_url(std::string_view typed);

// The folder for classes inside the vault as names joined by "/": white
// space trimmed at both ends, "/" and "\" at either end removed, "\" taken
// as "/", and a "." name dropped (it names the folder it stands in).
// Nothing when the rest is empty, has two separators in a row, a ".." name
// (it would leave the vault), invalid UTF-8 or a control character.
std::optional<std::string> clean_term_folder(std::string_view typed);

}  // namespace tessarine::contract
