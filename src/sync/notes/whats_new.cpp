/*
 * Builds the "What's new" note. Each call writes a fixed header, then a new section headed by the
 * sync time, with one line per change grouped by course. Below that it copies the earlier sections
 * found in the previous note. Sections are found by their "## YYYY-MM-DD HH:MM" headings, so
 * everything before the first heading, the old header included, is dropped and written afresh.
 * change_line turns each Change into its sentence, and linked makes the link to the changed note
 * or file. with_folder_moved rewrites links when a course folder is renamed.
 */
#include "sync/notes/whats_new.hpp"

#include <algorithm>

#include "sync/notes/note_text.hpp"

namespace tessarine::sync {
namespace {

// Its "---" block and comment come before any section heading, so sections_of never counts them as
// part of a section.
constexpr std::string_view kHeader =
    "---\ncanvas_type: whats-new\n---\n"
    "%% Tessarine writes this note after every Canvas sync that changed something: the newest "
    "changes first, the last 30 syncs kept. %%\n\n"
    "# What's new\n";

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// "## YYYY-MM-DD HH:MM" (with anything after it), as this note heads a sync.
bool is_section_heading(std::string_view line) {
  // 19 bytes is "## " plus the 16 of a stamp; digits, the hyphens at 4 and 7, the space at 10 and
  // the colon at 13 must all match, as in "## 2026-09-01 14:05".
  if (line.size() < 19 || !line.starts_with("## ")) return false;
  const std::string_view stamp = line.substr(3, 16);
  for (std::size_t at = 0; at < stamp.size(); ++at) {
    const char ch = stamp[at];
    const bool ok = at == 4 || at == 7 ? ch == '-'
                    : at == 10         ? ch == ' '
                    : at == 13         ? ch == ':'
                                       : is_digit(ch);
    if (!ok) return false;
  }
  return true;
}

// The earlier sections, each from its heading to the next, newest first.
std::vector<std::string_view> sections_of(std::string_view note) {
  // A section runs from a heading's first byte to the next heading's first byte, so its trailing
  // blank lines go with it; text before the first heading belongs to no section.
  std::vector<std::string_view> sections;
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  while (at < note.size()) {
    const auto end = note.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? note.size() : end + 1;
    std::string_view line = note.substr(at, next - at);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (is_section_heading(line)) {
      if (start != std::string_view::npos) sections.push_back(note.substr(start, at - start));
      start = at;
    }
    at = next;
  }
  // The last section runs to the end of the note.
  if (start != std::string_view::npos) sections.push_back(note.substr(start));
  return sections;
}

// Note paths lose ".md", as wikilinks name notes, while other files keep their extension; an empty
// path gives escaped text with no link.
std::string linked(const Change& change) {
  const bool note = change.path.ends_with(".md");
  const std::string target = note ? note_target(change.path) : change.path;
  if (target.empty()) return inline_text(change.name);
  return wikilink(target, change.name);
}

}  // namespace

std::string change_line(const Change& change) {
  using Kind = Change::Kind;
  const std::string item = inline_text(change.item);
  switch (change.kind) {
    case Kind::new_note:
      return "New " + item + ": " + linked(change);
    case Kind::changed_note:
      return "Changed " + item + ": " + linked(change);
    case Kind::new_file:
      return "New file: " + linked(change);
    case Kind::merged:
      return "Merged Canvas's changes into your edited note " + linked(change);
    case Kind::renamed:
      return "Renamed: " + inline_text(change.from) + " \u2192 " + inline_text(change.to);
    case Kind::replaced_file:
      return "Replaced file: " + linked(change);
    case Kind::due_added:
      return "Due date added: " + linked(change) + " on " + inline_text(change.to);
    case Kind::due_moved:
      // An empty `to` means the due date was taken away, so the old day is shown instead.
      if (change.to.empty()) {
        return "Due date removed: " + linked(change) + " (was " + inline_text(change.from) + ")";
      }
      return "Due date moved: " + linked(change) + " from " + inline_text(change.from) + " to " +
             inline_text(change.to);
    case Kind::graded:
      return "Graded: " + linked(change) + ": " + change.to;
    case Kind::archived:
      return "Archived: " + linked(change);
    case Kind::commented:
      return "New comment on " + linked(change) +
             (change.to.empty() ? std::string() : " from " + inline_text(change.to));
  }
  // Reached only for a kind value outside the listed ones; the line is then just the link.
  return linked(change);
}

// Only "[[from/" is replaced, so with from "Bio" and to "Biology", "[[Bio/Week 1|x]]" becomes
// "[[Biology/Week 1|x]]", while "[[Bio 2/Week 1]]" is left alone.
std::string with_folder_moved(std::string_view note, std::string_view from, std::string_view to) {
  const std::string old_target = "[[" + std::string(from) + "/";
  const std::string new_target = "[[" + std::string(to) + "/";
  std::string out;
  std::size_t at = 0;
  // The search resumes past each match in `note`, so text inserted from `to` is never scanned
  // again.
  for (auto found = note.find(old_target); found != std::string_view::npos;
       found = note.find(old_target, at)) {
    out.append(note.substr(at, found - at));
    out += new_target;
    at = found + old_target.size();
  }
  out.append(note.substr(at));
  return out;
}

std::optional<std::string> whats_new_note(std::string_view previous, std::string_view when,
                                          const std::vector<Change>& changes) {
  // No changes means no new section, and the caller keeps the note as it is.
  if (changes.empty()) return std::nullopt;
  std::string out(kHeader);
  out += "\n## " + one_line(when) + "\n";
  // Grouped by course, in the order the courses first appear.
  std::vector<std::string> courses;
  for (const auto& change : changes) {
    // A linear search keeps the courses in the order they are first seen.
    if (std::find(courses.begin(), courses.end(), change.course) == courses.end()) {
      courses.push_back(change.course);
    }
  }
  for (const auto& course : courses) {
    const std::string name = inline_text(course);
    // A course with an empty name gets no heading, so its lines follow the previous course's lines
    // or the sync's heading directly.
    if (!name.empty()) out += "\n### " + name + "\n";
    out += "\n";
    for (const auto& change : changes) {
      if (change.course == course) out += "- " + change_line(change) + "\n";
    }
  }
  const auto earlier = sections_of(previous);
  // At most 29 earlier sections are copied, so together with the new one the note holds
  // kWhatsNewSections syncs.
  for (std::size_t at = 0; at < earlier.size() && at + 1 < kWhatsNewSections; ++at) {
    out += "\n";
    // Each old section's trailing line breaks are cut and one is added back, so sections stay one
    // blank line apart however they ended.
    std::string_view section = earlier[at];
    while (section.ends_with('\n') || section.ends_with('\r')) section.remove_suffix(1);
    out += section;
    out += "\n";
  }
  return out;
}

}  // namespace tessarine::sync
