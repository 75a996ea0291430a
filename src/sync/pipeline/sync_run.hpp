// One Canvas run of the engine: `canvas [--quiet]` syncs the classes the
// student chose (the active ones not left out, the concluded ones brought in)
// into the vault; `--install-task` / `--uninstall-task` switch the hourly
// background sync. Each ends with one last log line (a summary or a
// "PROBLEM: " sentence) and gives the process's exit code.
#pragma once

#include "sync/pipeline/tally.hpp"

#include <string>

namespace tessarine::sync {

struct RunOptions {
  bool quiet = false;  // nothing on standard output or standard error
};

// Exit code: 0 after a summary line, 1 after a PROBLEM line.
int run_canvas_sync(const RunOptions& options);

// The hourly task, switched on or off; same log and exit convention.
int run_hourly_task_change(bool install, const RunOptions& options);

// The summary line of a successful run.
struct SyncCounts : Tally {
  std::size_t classes = 0;
};
std::string summary_line(const SyncCounts& counts);

// The PROBLEM sentence (without its prefix) of a run that couldn't save
// `failed` notes or files, the first for `cause`.
std::string unsaved_sentence(std::size_t failed, const std::string& cause);

}  // namespace tessarine::sync
