// Deciding what a whole run does before anything is touched, with no disk
// or network: which classes are synced, the folder each gets, and the
// folders that move because Canvas renamed a class. The run applies it.
#pragma once

#include <string>
#include <vector>

#include "sync/canvas/course_listing.hpp"
#include "sync/pipeline/sync_state.hpp"

namespace tessarine::sync {

struct ClassPlan {
  long long id = 0;
  std::string name;                 // as Canvas gives it now
  std::string folder;               // its folder in the classes folder
  std::string moved_from;           // where its folder is now, when it has to move
  bool is_new = false;              // no record of it yet: its folder name is claimed first
  std::string renamed_from;         // Canvas's earlier name, when Canvas renamed it
  const ApiJson* source = nullptr;  // the course as the list gave it
};

struct RunPlan {
  std::vector<ClassPlan> classes;  // in Canvas's order
};

// `on_disk` names what is in the classes folder now. A class keeps its
// folder while its name is unchanged; a new name never matches, after NFC
// and case folding, anything on disk that isn't the sync's own. With no
// records at all, a folder named exactly as a class may be the sync's own
// from before and is used; any other name there is the student's.
RunPlan plan_run(const std::vector<ListedCourse>& courses, const SyncState& state,
                 const std::vector<std::string>& on_disk);

}  // namespace tessarine::sync
