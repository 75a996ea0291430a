#include "sync/pipeline/merge_bases.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "base/digest.hpp"
#include "base/files.hpp"

namespace tessarine::sync {
namespace {

namespace fs = std::filesystem;

bool is_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char ch : text) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

fs::path file_of(const fs::path& folder, std::string_view sha256) {
  return folder / (std::string(sha256) + ".md");
}

}  // namespace

std::optional<std::string> read_merge_base(const fs::path& folder, std::string_view sha256) {
  if (!is_digest(sha256)) return std::nullopt;
  auto text = read_file(file_of(folder, sha256));
  // A damaged copy is no base: the note is then kept beside, as without one.
  if (!text || sha256_hex(*text) != sha256) return std::nullopt;
  return std::move(*text);
}

Result<void> keep_merge_base(const fs::path& folder, std::string_view text) {
  const fs::path file = file_of(folder, sha256_hex(text));
  if (tessarine::is_regular_file(file)) return {};
  TRY(create_folders_or_fail(folder));
  // Named by its own digest and written under the run's lock, a base needs
  // no unique temporary and no flush: one that a crash cut short fails its
  // digest, counts as none, and the note is kept beside instead of merged.
  // (write_atomic looks through the folder for stale temporaries on every
  // write, which over a thousand bases costs seconds.)
  const fs::path temporary = folder / ("." + file.filename().string() + ".tmp");
  FileHandle handle(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  const auto failed = [&](const std::error_code& error) -> Result<void> {
    ::unlink(temporary.c_str());
    return fail("Couldn't keep a copy of a note in " + folder.string() + ": " + error_text(error));
  };
  if (!handle) return failed(last_system_error());
  if (auto written = write_all(handle.fd(), text); !written) return failed(written.error());
  if (const auto closed = handle.close()) return failed(closed);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return failed(last_system_error());
  return {};
}

void drop_unused_merge_bases(const fs::path& folder, const std::set<std::string>& in_use) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // A stopped run's temporary goes too.
    if (!name.ends_with(".md.tmp")) {
      if (!name.ends_with(".md")) continue;
      if (in_use.contains(name.substr(0, name.size() - 3))) continue;
    }
    std::error_code ignored;
    fs::remove(entry.path(), ignored);
  }
}

}  // namespace tessarine::sync
