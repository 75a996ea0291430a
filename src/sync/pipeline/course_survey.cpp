/*
 * Walks a class's folder once, recording each path's kind and, for notes and for files Canvas
 * changed, a SHA-256; the due-dates note's text is kept too. The set of paths to digest is built
 * first by comparing the previous record's size and updated_at with the listing, so files Canvas
 * didn't change are never hashed.
 */
#include "sync/pipeline/course_survey.hpp"

#include <set>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "sync/pipeline/vault_names.hpp"

namespace tessarine::sync {

namespace fs = std::filesystem;

CourseDisk survey_course(const fs::path& folder, const CourseListing& listing,
                         const CourseRecord* previous) {
  CourseDisk disk;
  // Files whose Canvas version changed: whether the student changed them
  // decides where Canvas's new copy goes.
  std::set<std::string> to_digest;
  if (previous != nullptr) {
    for (const auto& file : listing.files.items) {
      const auto found = previous->items.find(item_key(ItemKind::file, file.id));
      if (found == previous->items.end()) continue;
      if (found->second.size != file.size || found->second.updated_at != file.updated_at) {
        to_digest.insert(found->second.path);
      }
    }
  }
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, error);
  // A walk error ends the survey with what was gathered so far; a folder that doesn't exist yet
  // gives an empty survey.
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const std::string relative = walk->path().lexically_relative(folder).generic_string();
    if (relative == kArchiveFolder) {
      // The archive folder gets no entry, and nothing under it is visited.
      walk.disable_recursion_pending();
      continue;
    }
    DiskEntry entry;
    std::error_code kind_error;
    // What is there itself: a link is never followed, a FIFO never read.
    const auto status = walk->symlink_status(kind_error);
    entry.folder = fs::is_directory(status);
    entry.blocked = !entry.folder && !fs::is_regular_file(status);
    if (fs::is_regular_file(status) &&
        (relative.ends_with(".md") || to_digest.contains(relative))) {
      if (relative.ends_with(".md")) {
        if (auto bytes = read_file(walk->path()); bytes) {
          entry.sha256 = sha256_hex(*bytes);
          if (relative == kDueDatesNote) disk.due_dates_text = std::move(*bytes);
        }
      } else {
        entry.sha256 = sha256_hex_of_file(walk->path());
      }
    }
    disk.entries.emplace(relative, std::move(entry));
  }
  return disk;
}

}  // namespace tessarine::sync
