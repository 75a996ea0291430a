// Carrying out a course's plan in the vault: folders made only inside the
// vault (never the vault itself), moves, the archive, atomic writes and
// downloads; then the records of what was really done, and nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "sync/canvas/canvas_api.hpp"
#include "sync/pipeline/sync_log.hpp"
#include "sync/pipeline/sync_plan.hpp"
#include "sync/pipeline/tally.hpp"

namespace tessarine::sync {

struct ApplyJob {
  CanvasApi* api = nullptr;  // downloads go through it
  SyncLog* log = nullptr;
  std::filesystem::path vault;
  std::filesystem::path classes;  // the classes folder: nothing below it is followed if a link
  std::filesystem::path folder;   // the course folder, inside the classes folder
  std::filesystem::path bases;    // where notes' texts are kept for merges; empty: none
  std::string shown;              // the course's name in log lines
  std::string in_vault;           // the course folder relative to the vault, for log lines
  // Writes a note; write_atomic unless a test puts something else here.
  std::function<Result<void>(const std::filesystem::path&, std::string_view)> write;
};

// What the folder holds now, and the tally of what was done: notes and files
// written, edits kept, saves that failed, items skipped for a link, a FIFO or
// a device in their place (counted with the unreadable).
struct ApplyOutcome : Tally {
  std::map<std::string, ItemRecord> items;  // by key
  bool vault_gone = false;                  // the run must stop: nothing more was done
  std::vector<Change> changes;              // of the actions done, for What's new
};

ApplyOutcome apply_plan(const CoursePlan& plan, const ApplyJob& job);

}  // namespace tessarine::sync
