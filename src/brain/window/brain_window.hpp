// Cerebrine's window: the brain page on the shared web window, with the
// vault's graph behind it and the thread that follows the vault on disk.
#pragma once

#include <filesystem>
#include <span>

#include "base/embedded.hpp"
#include "brain/window/brain_page_files.hpp"
#include "webwindow/test_hooks.hpp"
#include "webwindow/web_window.hpp"

namespace tessarine::brain {

WindowDescription brain_window_description(const std::filesystem::path& vault,
                                           std::span<const EmbeddedFile> page_files,
                                           const WindowTestHooks& hooks);

// Opens the window on the vault and runs it until it closes; gives the exit
// status. A vault that is missing or not a folder is one sentence on standard
// error and status 1, with no window.
int run_brain_window(const std::filesystem::path& vault, const WindowTestHooks& hooks = {},
                     std::span<const EmbeddedFile> page_files = embedded_brain_page());

}  // namespace tessarine::brain
