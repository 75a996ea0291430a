// What is in a class's folder before the run touches it, as the plan needs
// to see it: read only, links never followed, FIFOs never opened.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "sync/canvas/course_listing.hpp"
#include "sync/pipeline/sync_state.hpp"

namespace tessarine::sync {

// One thing in the course folder.
struct DiskEntry {
  bool folder = false;
  // A file's SHA-256, where the survey read it: every note (.md), and every
  // file whose Canvas version changed since it was recorded.
  std::optional<std::string> sha256;
  bool blocked = false;  // a link, a FIFO or a device: never written through
};

// The course folder as it is before the run, by path relative to it
// ("/"-joined; the archive left out).
struct CourseDisk {
  std::map<std::string, DiskEntry> entries;
  std::optional<std::string> due_dates_text;  // the "Due dates" note, for its ticks
};

CourseDisk survey_course(const std::filesystem::path& folder, const CourseListing& listing,
                         const CourseRecord* previous);

}  // namespace tessarine::sync
