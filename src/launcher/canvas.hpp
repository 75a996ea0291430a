// Canvas sync settings, the sync log, and the engine runs for a sync or the
// hourly schedule.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "launcher/context.hpp"

namespace tessarine {

Result<std::filesystem::path> engine_data_folder();
// The object canvas_config.json holds; an empty object on any fault.
Json read_canvas_config(const std::filesystem::path& file);
// The last non-blank line of canvas_sync.log, trimmed; empty when none.
std::string last_sync_line();
// The same for a log at any path: its last non-blank line, trimmed, or "".
std::string last_log_line(const std::filesystem::path& log);

// configured, canvasUrl, hasToken, termFolder, lastLine, then classes: the
// classes of the engine's last sync (id, name, term, concluded, on), or null
// before it wrote any.
Result<Json> canvas_status(const Context& context);
// `classes` is the page's switches, an object of class id to on; null or
// empty leaves the stored choice as it is.
Result<void> save_canvas(const Context& context, std::string_view canvas_url,
                         std::string_view token, std::string_view term_folder,
                         const Json& classes = Json(nullptr));

Result<std::string> sync_canvas(const Context& context);
Result<std::string> schedule_canvas(const Context& context, bool on);

}  // namespace tessarine
