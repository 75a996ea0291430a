// What a piece of a run did, counted for the class's log line and the run's
// summary: one set of counts from the applier up to the summary, added up
// rather than copied field by field.
#pragma once

#include <cstddef>
#include <string>

namespace tessarine::sync {

struct Tally {
  std::size_t notes = 0;       // notes of pages, announcements and work written
  std::size_t files = 0;       // files downloaded
  std::size_t due_dates = 0;   // task lines
  std::size_t kept = 0;        // edits kept, Canvas's version beside them
  std::size_t unreadable = 0;  // items that couldn't be read, or written safely
  std::size_t failed = 0;      // notes and files that couldn't be saved
  std::string first_failure;   // the cause of the first, as the system gave it

  Tally& operator+=(const Tally& other) {
    notes += other.notes;
    files += other.files;
    due_dates += other.due_dates;
    kept += other.kept;
    unreadable += other.unreadable;
    if (failed == 0 && other.failed > 0) first_failure = other.first_failure;
    failed += other.failed;
    return *this;
  }
};

}  // namespace tessarine::sync
