// "What's new.md" at the top of the classes folder: after every sync that
// changed something, a section with the time and one line per change,
// grouped by course, newest first. The last 30 syncs are kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::sync {

inline constexpr std::string_view kWhatsNewNote = "What's new.md";
inline constexpr std::size_t kWhatsNewSections = 30;

struct Change {
  enum class Kind {
    new_note,  // `item` says what: "page", "announcement", "assignment", …
    changed_note,
    new_file,
    replaced_file,
    due_added,  // `to` is the new day
    due_moved,  // `from` and `to` are days
    graded,     // `to` is the score as the student sees it
    archived,   // `path` is where it went in the archive
    renamed,    // the course itself: `from` and `to` are its old and new names
    merged,     // Canvas's changes merged into the student's edited note at `path`
    commented,  // new comments on the student's work: `to` is who wrote the newest
  };
  std::string course;  // the course's name, as its section heads it
  Kind kind = Kind::new_note;
  std::string item;
  std::string name;  // what the line shows
  std::string path;  // vault-relative, with its extension
  std::string from;
  std::string to;

  bool operator==(const Change&) const = default;
};

// The note with a new section for `changes` on top, headed `when` (local
// "YYYY-MM-DD HH:MM"), above the newest sections of `previous`. Nothing
// when there are no changes: the note stays as it is.
std::optional<std::string> whats_new_note(std::string_view previous, std::string_view when,
                                          const std::vector<Change>& changes);

// The note with its links into the vault folder `from` (a course folder
// Canvas renamed) leading into `to` instead.
std::string with_folder_moved(std::string_view note, std::string_view from, std::string_view to);

// One change as its line reads, without the list marker.
std::string change_line(const Change& change);

}  // namespace tessarine::sync
