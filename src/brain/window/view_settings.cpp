/*
 * Reads and saves the page's per-vault view settings as one JSON object in a file that a save
 * replaces in one step.
 */
#include "brain/window/view_settings.hpp"

#include <cerrno>

#include "base/files.hpp"
#include "base/json.hpp"

namespace tessarine::brain {

Result<Json> read_view_settings(const std::filesystem::path& file) {
  auto bytes = read_file(file, kMaxViewSettingsBytes);
  if (!bytes) {
    // A missing file or an EFBIG error gives null, so the page uses its defaults; any other error
    // becomes a sentence.
    if (bytes.error() == std::errc::no_such_file_or_directory || bytes.error().value() == EFBIG) {
      return Json(nullptr);
    }
    return fail("Couldn't read the saved view of this vault (" + file.string() +
                "): " + error_text(bytes.error()) + ".");
  }
  auto settings = parse_json(*bytes);
  // Content that doesn't parse or isn't an object is also null, not a failure.
  if (!settings || !settings->is_object()) return Json(nullptr);
  return std::move(*settings);
}

Result<void> save_view_settings(const std::filesystem::path& file, const Json& settings) {
  if (!settings.is_object()) return fail("The view settings to keep must be a JSON object.");
  const std::string text = to_compact_json(settings);
  if (text.size() > kMaxViewSettingsBytes) {
    return fail("The view settings are too large to keep (more than 1 MB).");
  }
  TRY(create_folders_or_fail(file.parent_path()));
  return write_atomic(file, text);
}

}  // namespace tessarine::brain
