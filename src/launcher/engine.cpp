#include "launcher/engine.hpp"
#include "contract/engine_contract.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "launcher/settings.hpp"

namespace tessarine {
namespace {

constexpr mode_t kRunnable = 0755;

// open_brain and the Canvas runs may refresh the engine at the same moment;
// one refresh at a time keeps their writes of the executable and its marker
// from interleaving, and lets the later one see the marker the first wrote.
std::mutex& refresh_lock() {
  static std::mutex lock;
  return lock;
}

std::string carried_digest(const CarriedData& carried) {
  // The build works the digest out once; hashing 11 MB per call is what the
  // marker exists to avoid. Only a hand-made Context can lack it.
  if (!carried.engine_sha256.empty()) return carried.engine_sha256;
  return sha256_hex(carried.engine);
}

// The marker's text, or empty when it is missing, unreadable or not UTF-8.
std::string read_marker(const fs::path& marker) {
  auto text = read_file(marker);
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

}  // namespace

Result<fs::path> ensure_engine(const Context& context, const fs::path& settings_folder) {
  const fs::path folder = settings_folder / "engine";
  TRY(create_folders_or_fail(folder));

  const fs::path executable = folder / "TessarineEngine";
  const fs::path marker = folder / "engine.sha256";
  const std::string digest = carried_digest(context.carried);

  std::scoped_lock guard(refresh_lock());
  const std::string marked = read_marker(marker);
  if (!(tessarine::is_regular_file(executable) && trim_unicode(marked) == digest)) {
    if (!write_atomic(executable, context.carried.engine)) {
      return fail(
          "Couldn't update Cerebrine because it is still open. Close its window and try again.");
    }
    TRY(write_atomic(marker, digest));
  }

  struct stat info {};
  if (::stat(executable.c_str(), &info) != 0) {
    return fail("Couldn't check " + executable.string() + ": " + error_text(last_system_error()));
  }
  if ((info.st_mode & kRunnable) != kRunnable && ::chmod(executable.c_str(), kRunnable) != 0) {
    return fail("Couldn't make " + executable.string() +
                " runnable: " + error_text(last_system_error()));
  }
  return executable;
}

Result<void> open_brain(const Context& context) {
  auto config = TRY(load_config());
  if (!config.vaultPath) return fail("Choose your vault first.");
  const std::string& vault = *config.vaultPath;
  if (!is_folder(vault))
    return fail("The vault folder isn't there any more. Choose your vault again.");

  auto settings_folder = TRY(find_settings_folder());
  auto engine = TRY(ensure_engine(context, settings_folder));

  // Cerebrine lives on its own: no wait, no handle kept.
  if (auto started = spawn_detached(engine.string(), {std::string(contract::kBrainVerb), vault});
      !started) {
    return fail("Couldn't start Cerebrine: " + error_text(started.error()));
  }
  return {};
}

}  // namespace tessarine
