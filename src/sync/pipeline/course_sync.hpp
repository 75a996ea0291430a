// One course brought up to date in the vault, in three steps: what Canvas
// lists is read (course_listing), what to do is decided with no disk or
// network in the way (sync_plan), and it is carried out (sync_apply).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sync/canvas/canvas_api.hpp"
#include "sync/canvas/course_listing.hpp"
#include "sync/notes/whats_new.hpp"
#include "sync/pipeline/sync_log.hpp"
#include "sync/pipeline/sync_state.hpp"
#include "sync/pipeline/tally.hpp"

namespace tessarine::sync {

struct CourseJob {
  CanvasApi* api = nullptr;
  SyncLog* log = nullptr;
  std::filesystem::path vault;
  std::filesystem::path classes_folder;
  std::string classes_in_vault;  // the classes folder relative to the vault, "/"-joined
  std::filesystem::path bases;   // where notes' texts are kept for merges
  ApiJson course;                // as the course list gave it
  std::string folder_name;       // distinct among the student's courses
  const CourseRecord* previous = nullptr;
  // Every page's body and every discussion's replies are read again (the
  // folder moved: links in notes change).
  bool reread_pages = false;
  long long student_id = 0;  // the student's Canvas user id, to tell their replies
  // Saves the paths the plan is about to make (new items, renamed ones)
  // before anything is made; called only when there are such paths.
  std::function<void(std::vector<std::string>)> claim;
};

struct CourseOutcome : Tally {
  CourseRecord record;
  bool vault_gone = false;
  std::vector<Change> changes;  // what the run did, for What's new
};

// Reads what Canvas lists for the course, asking for the page bodies and
// discussion replies the job's previous record doesn't already account for. Fails only where the
// whole run must stop (Canvas unreachable); a part Canvas refuses (401, 403,
// 404) is skipped with a log line. Touches nothing in the vault, so it may
// run ahead of its turn, on an API session and log of its own.
ApiResult<CourseListing> read_course(const CourseJob& job, CanvasApi& api, SyncLog& log);

// Decides and writes what the listing asks for in the course's folder
// (downloads through `job.api`), and gives the record to keep.
CourseOutcome write_course(const CourseJob& job, const CourseListing& listing);

}  // namespace tessarine::sync
