// Tells when a vault's notes change on disk, so the graph can follow. Each
// platform has its own backend file (inotify on Linux; FSEvents would be
// macOS's), chosen by the build.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "base/result.hpp"

namespace tessarine::brain {

class VaultWatcher {
 public:
  virtual ~VaultWatcher() = default;

  // Waits up to `timeout` for a change under the vault (a file or folder
  // added, removed, renamed or written; names starting with "." don't
  // count). A burst of changes is answered once, after it has been quiet
  // for a moment, and within about a second of its start. True when
  // something changed.
  virtual bool wait_for_change(std::chrono::milliseconds timeout) = 0;
};

// Fails with one sentence when the vault can't be watched.
Result<std::unique_ptr<VaultWatcher>> watch_vault(const std::filesystem::path& vault);

}  // namespace tessarine::brain
