// One course brought up to date in the vault: its lists read from Canvas,
// what Canvas no longer lists moved to `_archive/`, then changed notes
// written and changed files downloaded, never over a student's edit.
#pragma once

#include <filesystem>
#include <string>

#include "sync/canvas_api.hpp"
#include "sync/sync_log.hpp"
#include "sync/sync_run.hpp"
#include "sync/sync_state.hpp"

namespace tessarine::sync {

struct CourseJob {
  CanvasApi* api = nullptr;
  SyncLog* log = nullptr;
  std::filesystem::path classes_folder;
  std::string classes_in_vault;  // the classes folder relative to the vault, "/"-joined
  ApiJson course;                // as the course list gave it
  std::string folder_name;       // distinct among the student's courses
  const CourseRecord* previous = nullptr;
};

struct CourseOutcome {
  CourseRecord record;
  SyncCounts counts;  // classes stays 0
};

// Fails only where the whole run must stop (Canvas unreachable, or still
// erring after its retries). A part Canvas refuses (401, 403, 404) is skipped
// with a log line.
ApiResult<CourseOutcome> sync_course(const CourseJob& job);

// Whether Canvas refused a part of a course rather than failing.
bool is_refusal(const ApiError& error);

}  // namespace tessarine::sync
