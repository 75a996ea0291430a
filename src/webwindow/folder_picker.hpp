// The system's native panel for choosing one folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

namespace tessarine {

// Shows the panel over `parent` without blocking the main loop; `done` gets
// the chosen folder's full path, or nothing when the user cancels.
void pick_folder(GtkWindow* parent, const std::string& title,
                 std::function<void(std::optional<std::string>)> done);

}  // namespace tessarine
