// What a note links to and how it is tagged, the way Obsidian reads a note.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace tessarine::brain {

using tessarine::lower_ascii;

enum class LinkForm {
  wiki,      // [[...]] and ![[...]], in the text or in front matter
  markdown,  // [text](target) and ![alt](target), already percent-decoded
};

struct Link {
  // The target without alias, heading or block part, trimmed; never empty.
  std::string target;
  LinkForm form = LinkForm::wiki;
  // "YYYY-MM-DD" when the link stands on the line of an open task with that
  // due day: what it leads to is due then too. Empty otherwise.
  std::string due = {};
};

// An event of a class calendar note, as its line holds it (contract's
// calendar_lines): the local day it starts and its title, Markdown.
struct ComingEvent {
  std::string day;
  std::string title;

  bool operator==(const ComingEvent&) const = default;
};

struct NoteContent {
  std::vector<Link> links;        // in the order they appear, each once
  std::vector<std::string> tags;  // without "#", first spelling of each
  // The earliest due day of the note's open tasks, "YYYY-MM-DD"; or empty.
  std::string due = {};
  // The same of its open tasks that link nowhere: its own deadlines, where
  // the others are the deadlines of what they link (a "Due dates" note).
  std::string deadline = {};
  // The front matter's "created", else its "date", as "YYYY-MM-DD"; or empty.
  std::string created;
  // The calendar events the note lists, in order.
  std::vector<ComingEvent> events = {};
};

// Reads a note's bytes (UTF-8, a BOM and CRLF line ends accepted; invalid
// bytes are carried through, never an error).
NoteContent parse_note(std::string_view text);

}  // namespace tessarine::brain
