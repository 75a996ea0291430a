// Tells when a vault's notes change on disk, so the graph can follow. Each
// platform has its own backend file (inotify on Linux; FSEvents would be
// macOS's), chosen by the build.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "base/result.hpp"

namespace tessarine::brain {

// What a wait saw change.
struct VaultChanges {
  // A file or folder of the vault added, removed, renamed or written; names
  // starting with "." don't count.
  bool notes = false;
  // Obsidian's workspace file (which note is open there), inside the
  // otherwise unwatched ".obsidian" folder.
  bool workspace = false;

  explicit operator bool() const { return notes || workspace; }
};

class VaultWatcher {
 public:
  virtual ~VaultWatcher() = default;

  // Waits up to `timeout` for a change under the vault. A burst of changes
  // is answered once, after it has been quiet for a moment, and within about
  // a second of its start. Nothing is set when nothing changed.
  virtual VaultChanges wait_for_change(std::chrono::milliseconds timeout) = 0;
};

// Fails with one sentence when the vault can't be watched.
Result<std::unique_ptr<VaultWatcher>> watch_vault(const std::filesystem::path& vault);

}  // namespace tessarine::brain
