// Disk access with the launcher's guarantees: whole-file reads, atomic and
// durable replacement, folder creation, and metadata that follows links.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace tessarine {

namespace fs = std::filesystem;

// The system's description of an error, as the user reads it after a colon.
std::string error_text(const std::error_code& error);

// The whole file as bytes.
std::expected<std::string, std::error_code> read_file(const fs::path& path);

// Replaces `target` with exactly `bytes` in one step: the bytes go to the
// sibling target + ".ts-tmp", are flushed to stable storage, and the sibling
// is renamed over the target. Writes of one target within this process are
// serialised, so they never share the temporary file at the same time.
// Fails with "Couldn't write {target}: {error}"; the target is then unchanged.
Result<void> write_atomic(const fs::path& target, std::string_view bytes);

// Creates the folder and every missing parent with 0777 before the umask.
// An existing folder is fine.
std::expected<void, std::error_code> create_folders(const fs::path& folder);

// create_folders, failing with "Couldn't create {shown}: {error}".
Result<void> create_folders_or_fail(const fs::path& folder, const fs::path& shown);
inline Result<void> create_folders_or_fail(const fs::path& folder) {
  return create_folders_or_fail(folder, folder);
}

// Metadata that follows symbolic links; any failure to ask counts as false.
bool is_folder(const fs::path& path);
bool is_regular_file(const fs::path& path);
// True when something exists at the path (a dangling link does not count).
bool exists_following_links(const fs::path& path);

// The same two questions for a path held as text, for loops over thousands
// of paths: building an fs::path splits and copies every component first.
bool is_folder_text(const std::string& path);
bool is_regular_file_text(const std::string& path);

}  // namespace tessarine
