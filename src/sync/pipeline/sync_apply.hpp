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

namespace tessarine::sync {

struct ApplyJob {
  CanvasApi* api = nullptr;  // downloads go through it
  SyncLog* log = nullptr;
  std::filesystem::path vault;
  std::filesystem::path classes;  // the classes folder: nothing below it is followed if a link
  std::filesystem::path folder;   // the course folder, inside the classes folder
  std::string shown;              // the course's name in log lines
  std::string in_vault;           // the course folder relative to the vault, for log lines
  // Writes a note; write_atomic unless a test puts something else here.
  std::function<Result<void>(const std::filesystem::path&, std::string_view)> write;
};

struct ApplyOutcome {
  std::map<std::string, ItemRecord> items;  // what the folder holds now, by key
  std::size_t notes = 0;                    // page and announcement notes written
  std::size_t files = 0;                    // files downloaded
  std::size_t kept = 0;                     // edits kept, Canvas's version beside them
  std::size_t failed = 0;                   // notes and files that couldn't be saved
  std::size_t skipped = 0;                  // items whose place holds a link, a FIFO or a device
  std::string first_failure;                // the cause of the first, as the system gave it
  bool vault_gone = false;                  // the run must stop: nothing more was done
  std::vector<Change> changes;              // of the actions done, for What's new
};

ApplyOutcome apply_plan(const CoursePlan& plan, const ApplyJob& job);

}  // namespace tessarine::sync
