// What the sync remembers between runs, per Canvas item: the version it saw,
// where it put it and a digest of the bytes it wrote there. That is how a
// second run knows what to skip, what the student changed and what Canvas
// no longer lists. Kept in the engine-data folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/canvas/item_key.hpp"
#include "sync/notes/whats_new.hpp"

namespace tessarine::sync {

inline constexpr std::string_view kSyncStateFile = "canvas_sync_state.json";

struct ItemRecord {
  std::string updated_at;               // as Canvas gave it
  std::uint64_t size = 0;               // a file's size on Canvas
  std::string path;                     // inside the course folder, "/"-separated
  std::string sha256;                   // of the bytes the sync last wrote at `path`
  std::vector<long long> linked_files;  // files a page's body links to
  // For work that is due: the local due day and the score as last shown, so
  // the next run can say what moved and what was graded.
  std::string due{};
  std::string score{};
  std::size_t comments = 0;  // on the student's work, as last shown
  // Of Canvas's text the note was last made from, where that differs from
  // what stands at `path` (Canvas's changes merged into the student's edit);
  // empty when it is `sha256`. Its text is kept among the merge bases.
  std::string base{};
  // For a discussion: Canvas's reply count and last reply time when its
  // replies were last written, and the digest of that replies section (kept
  // among the merge bases); empty when none was. Unchanged, they spare the
  // next run the topic's view.
  long long reply_count = 0;
  std::string last_reply_at{};
  std::string replies{};

  bool operator==(const ItemRecord&) const = default;
};

struct CourseRecord {
  std::string folder;  // inside the classes folder
  std::string name;
  std::map<std::string, ItemRecord> items;  // by item_key (canvas/item_key.hpp)
  // Where the folder was before a rename this engine began: set (and saved)
  // before the folder moves, cleared once the course is synced under its new
  // name, so a run stopped in between finishes the move next time.
  std::string moved_from;
  // Paths in the course folder this sync chose and is about to make (new
  // items, and items Canvas renamed): saved before they are made, so a run
  // stopped in between finds them its own and finishes the same names.
  std::vector<std::string> claimed;
  // What the sync did here and What's new doesn't show yet: kept until it
  // does, so a run stopped before writing it loses none of it.
  std::vector<Change> unreported;

  bool operator==(const CourseRecord&) const = default;
};

struct SyncState {
  // The place the records describe; a state for another address or vault is
  // not used.
  std::string canvas_url;
  std::string classes_folder;
  std::map<long long, CourseRecord> courses;
};

// Nothing when the text is not a state this engine wrote (any damage counts:
// the sync then starts afresh, and keeps whatever it finds on disk).
std::optional<SyncState> parse_sync_state(std::string_view text);
std::string serialize_sync_state(const SyncState& state);

}  // namespace tessarine::sync
