// How Canvas items are named in the vault: file-system-safe names that stay
// distinct on a disk that ignores case and Unicode form (macOS's), that stay
// put while an item's own Canvas name is unchanged, and that never take a
// name something else in the folder already has.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/calendar_lines.hpp"

namespace tessarine::sync {

// Longest name, in bytes, that safe_name gives (before any " (id)" suffix).
inline constexpr std::size_t kMaxNameBytes = 120;

inline constexpr std::string_view kPagesFolder = "Pages";
inline constexpr std::string_view kFilesFolder = "Files";
inline constexpr std::string_view kAnnouncementsFolder = "Announcements";
inline constexpr std::string_view kArchiveFolder = "_archive";
inline constexpr std::string_view kAssignmentsFolder = "Assignments";
inline constexpr std::string_view kDiscussionsFolder = "Discussions";
inline constexpr std::string_view kQuizzesFolder = "Quizzes";
inline constexpr std::string_view kFeedbackFolder = "Feedback";
inline constexpr std::string_view kDueDatesNote = "Due dates.md";
inline constexpr std::string_view kGradesNote = "Grades.md";
inline constexpr std::string_view kCalendarNote = contract::kCalendarNote;

// A Canvas title as one path component: characters that a file system or
// Obsidian's links can't take, and every control character, become spaces,
// white space collapses, spaces and dots go from both ends, and the result is
// cut to kMaxNameBytes at a character boundary. Nothing left gives
// "Untitled {id}".
std::string safe_name(std::string_view name, long long id);

// The same for a file's display name, keeping its extension.
std::string safe_file_name(std::string_view display_name, long long id);

// "name.ext" split at the last dot; a leading dot does not start an extension.
struct NameParts {
  std::string stem;
  std::string extension;  // with its dot, or empty
};
NameParts split_extension(std::string_view name);

// One item asking for a name in one folder.
struct NameRequest {
  std::string key;              // whatever the caller finds the answer by
  long long id = 0;             // Canvas's id: the lower keeps a contested name
  std::string name;             // its safe name now
  std::string previous;         // the name it had before, or empty
  bool keep_extension = false;  // a suffix goes before the extension
  int rank = 0;                 // lower ranks are named first (folders before files)
};

// Gives each request a name no other request of the folder and no name in
// `taken` match by name_key. A request keeps its previous name while its
// safe name is the one that gave it (with or without its " (id)" suffix);
// the rest, by rank then id, take their safe name, or it with " ({id})"
// (then " ({id} 2)", …) when that is taken. Keyed by request key.
// `taken` holds name_key forms of what else is in the folder.
std::map<std::string, std::string> assign_names(std::vector<NameRequest> requests,
                                                const std::set<std::string>& taken);

// One folder's entries by Canvas id, each with its safe name.
struct FolderEntry {
  long long id = 0;
  std::string name;
};
// assign_names for entries with no earlier names and nothing else in the
// folder: the lowest id keeps its name, later ones get " ({id})". Keyed by id.
std::map<long long, std::string> distinct_names(std::vector<FolderEntry> entries,
                                                bool keep_extension);

// `{stem} (Canvas){ext}`: where Canvas's version goes when the student
// changed the one the sync wrote.
std::string canvas_copy_name(std::string_view name);
// The same for a "/"-joined path: "Pages/Intro.md" gives "Pages/Intro (Canvas).md".
std::string canvas_copy_path(std::string_view path);

// "a/b/c.md" split as folder "a/b" and name "c.md" ("" for a top-level name).
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts split_path(std::string_view path);

}  // namespace tessarine::sync
