// The small pieces of a note's syntax the link parser is built from: white
// space, tags, wikilinks and front matter. Internal to the brain's modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brain/vault/links.hpp"

namespace tessarine::brain {

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view trim_ascii(std::string_view text) {
  return trim_ascii_space(text);
}

using Range = std::pair<std::size_t, std::size_t>;  // [begin, end) of a note's body

// True when `at` lies in one of the sorted, disjoint ranges.
bool inside(const std::vector<Range>& ranges, std::size_t at);

// --- Tags (tags.cpp) ---

// The length in bytes of the tag that starts at text[at] (after its "#"),
// or 0 when there is none: letters, digits, "_", "-", "/", and at least one
// character that is not a digit.
std::size_t tag_length(std::string_view text, std::size_t at);

// A note's tags: they compare without ASCII case; the first spelling is kept.
class TagSet {
 public:
  explicit TagSet(std::vector<std::string>& out) : out_(out) {}
  void add(std::string_view tag);

 private:
  std::vector<std::string>& out_;
  std::unordered_set<std::string> seen_;
};

// --- Wikilinks (wikilinks.cpp) ---

// Where the wikilink opened at text[at] ("[[") closes before `limit`: the
// index of its "]]", or npos when the line ends first. `restart` is set when
// another "[[" comes first: the link, if any, starts there.
std::size_t wikilink_close(std::string_view text, std::size_t at, std::size_t limit,
                           std::size_t& restart);

// The target of the wikilink whose text between the brackets is `inner`:
// empty for a heading of the same note.
std::string_view wikilink_target(std::string_view inner);

// A note's links, each target and form once: the first place names it, the
// earliest task day is its day.
class LinkSet {
 public:
  explicit LinkSet(std::vector<Link>& out) : out_(out) {}
  void add(std::string_view target, LinkForm form, std::string_view due);

 private:
  std::vector<Link>& out_;
  std::unordered_map<std::string, std::size_t> at_;
};

// Every wikilink of `text`, with no regard to Markdown structure.
void scan_plain_wikilinks(std::string_view text, LinkSet& links);

// --- Tasks (tasks.cpp) ---

// True for "YYYY-MM-DD" naming a day of the calendar.
bool is_calendar_day(std::string_view text);

// A line holding an open task with a due day: "- [ ] Essay 📅 2025-05-01".
struct TaskLine {
  Range line;
  std::size_t box = 0;  // where its "[" stands
  std::string due;      // "YYYY-MM-DD"
  bool linked = false;  // whether a link stands on it
};

// The open tasks with a due day, in order. A task whose box stands in code
// is none. Done ("x") and cancelled ("-") tasks aren't open.
std::vector<TaskLine> open_task_lines(std::string_view body, const std::vector<Range>& code);

// The task line holding `at`, or nothing.
TaskLine* task_at(std::vector<TaskLine>& tasks, std::size_t at);

// --- Front matter (front_matter.cpp) ---

struct SplitNote {
  std::string_view yaml;  // between the fences
  std::string_view body;  // everything after the closing fence
};

// Front matter is a "---" first line up to a "---" or "..." line; without a
// closing line there is none and the whole text is the body.
SplitNote split_front_matter(std::string_view text);

// The wikilinks of every value, the tags of "tags" or "tag", and the day of
// "created" or "date".
void read_front_matter(std::string_view yaml, NoteContent& content, LinkSet& links, TagSet& tags);

// --- Formulas (math.cpp) ---

// Where a search for a closing sign is known to fail: every closer is a
// closer whatever opened it, so an opener before a failed search's end finds
// none either, and the scan stays linear.
struct MathMisses {
  std::size_t inline_until = 0;
  std::size_t display_from = SIZE_MAX;
};

// The end of the formula opened by the "$" at body[at], or npos when it is
// a plain sign. "$$" opens a display formula that runs to the next "$$",
// over lines; "$" followed by a non-blank opens one closed in its paragraph
// by a "$" after a non-blank and before no digit, so prices stay text.
std::size_t math_end(std::string_view body, std::size_t at, MathMisses& misses);

// --- Reading a note in pieces (note_pieces.cpp) ---

// How large a note md4c reads whole, and about how large the pieces of a
// larger one are.
struct PieceSizes {
  std::size_t whole_note = std::size_t{256} << 10;
  std::size_t piece = std::size_t{64} << 10;
};

struct Piece {
  std::size_t begin;
  std::size_t end;
  bool continues;  // cut inside a run of lines: its first line goes on the one before
};

// md4c keeps every bracket, emphasis sign and backtick of a paragraph until
// the paragraph ends: tens of bytes each, so one huge paragraph of links
// would take many times its size. A note up to sizes.whole_note is one
// piece; a larger one is cut about every sizes.piece: before a line that
// starts a new block after a blank line (outside fenced code); where one
// run of lines goes on longer, before a line of it, preferably one not
// indented 4 columns where the run leaves no bracket or backtick open;
// inside a line longer still.
std::vector<Piece> pieces_of(std::string_view body, const PieceSizes& sizes);

// A piece cut inside a run of lines starts where md4c, reading the whole
// note, would go on with the paragraph or the indented code before it. Read
// alone, an indented first line would open code: unless the line before
// the cut was code (by `code`, the code md4c found so far), its indentation
// in `view` becomes letters, so that it stays text.
void continue_run(std::string& view, std::size_t begin, const std::vector<Range>& code);

// parse_note with other sizes, so that a test can hold a note read in pieces
// against the same note read whole (links.cpp).
NoteContent parse_note(std::string_view text, const PieceSizes& sizes);

}  // namespace tessarine::brain
