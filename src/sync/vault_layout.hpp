// How Canvas items are named and laid out in the vault: file-system-safe
// names that stay distinct on a case-insensitive disk, note front matter,
// the course note and the "Due dates" task list.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::sync {

// Longest name, in bytes, that safe_name gives (before any " (id)" suffix).
inline constexpr std::size_t kMaxNameBytes = 120;

inline constexpr std::string_view kPagesFolder = "Pages";
inline constexpr std::string_view kFilesFolder = "Files";
inline constexpr std::string_view kAnnouncementsFolder = "Announcements";
inline constexpr std::string_view kArchiveFolder = "_archive";
inline constexpr std::string_view kDueDatesNote = "Due dates.md";

// A Canvas title as one path component: characters that a file system or
// Obsidian's links can't take become spaces, white space collapses, spaces
// and dots go from both ends, and the result is cut to kMaxNameBytes at a
// character boundary. Nothing left gives "Untitled {id}".
std::string safe_name(std::string_view name, long long id);

// The same for a file's display name, keeping its extension.
std::string safe_file_name(std::string_view display_name, long long id);

// "name.ext" split at the last dot; a leading dot does not start an extension.
struct NameParts {
  std::string stem;
  std::string extension;  // with its dot, or empty
};
NameParts split_extension(std::string_view name);

// One folder's entries by Canvas id, each with its safe name.
struct FolderEntry {
  long long id = 0;
  std::string name;
};
// Gives each entry a name no other entry of the folder matches without regard
// to case: the entry with the lowest id keeps its name, later ones get
// " ({id})" before the extension (when `keep_extension`). Keyed by id.
std::map<long long, std::string> distinct_names(std::vector<FolderEntry> entries,
                                                bool keep_extension);

// The name folded for case-insensitive comparison (full Unicode simple case).
std::string fold_case(std::string_view name);

// `{stem} (Canvas){ext}`: where Canvas's version goes when the student
// changed the one the sync wrote.
std::string canvas_copy_name(std::string_view name);

// A YAML scalar for any text: double-quoted with escapes when plain style
// could be misread, plain otherwise.
std::string yaml_scalar(std::string_view text);

struct FrontMatter {
  long long canvas_id = 0;
  std::string canvas_type;  // course, page, announcement, due-dates
  std::string course;
  std::string canvas_url;
  std::string updated_at;
};
// "---\n...---\n".
std::string front_matter(const FrontMatter& fields);

// Canvas's ISO 8601 time ("2026-09-01T05:59:59Z") as the student's local
// calendar day "YYYY-MM-DD"; nothing when it is absent or unreadable.
std::optional<std::string> local_day(std::string_view iso_time);
// Parses Canvas's ISO 8601 time to seconds since the epoch.
std::optional<std::time_t> parse_iso_time(std::string_view iso_time);
// The ISO 8601 UTC form Canvas accepts in queries.
std::string iso_time_utc(std::time_t when);

// One assignment as the task list shows it.
struct DueItem {
  long long id = 0;
  std::string name;
  std::optional<std::string> due_day;  // local "YYYY-MM-DD"
  std::string due_at;                  // Canvas's text, for ordering within a day
  bool handed_in = false;
};

// The "Due dates" note: front matter, a comment that the sync rewrites it,
// one Tasks-plugin line per assignment sorted by due time (undated last).
// A line the student ticked in `previous` (matched by its ^canvas-{id}) stays
// ticked, with its done date when it had one.
std::string due_dates_note(const FrontMatter& fields, std::vector<DueItem> items,
                           std::string_view previous);

// Text that reads the same inside one Markdown line: line breaks become spaces.
std::string one_line(std::string_view text);

}  // namespace tessarine::sync
