// What a test build of a window may do that a shipped one never does: let
// WebKitWebDriver drive it, answer the folder picker from a script, and say
// when the first screen is drawn. Free of GTK so it can be checked on its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tessarine {

// What the picker answers instead of showing a panel.
struct PickerScript {
  enum class Kind { panel, folder, cancel, from_file };
  Kind kind = Kind::panel;
  std::string value;  // the folder, or the file that holds the answer
};

struct WindowTestHooks {
  // WebKitWebDriver may drive the view.
  bool automation = false;
  PickerScript picker;
  // Prints "first-screen" on standard output once the page's first screen
  // is drawn (for start-up benchmarks).
  bool report_first_screen = false;
};

// Takes the window's own test options out of `args` (--automation,
// --report-ready, --pick-folder PATH, --pick-cancel, --pick-from FILE) and
// leaves the rest, in order, for the program's own. A missing value fails
// with a sentence for standard error.
Result<WindowTestHooks> take_window_test_options(std::vector<std::string>& args);

// The picker's answer: a folder path or null (cancelled). With `from_file`
// the file is read at each pick, so a test can change it between picks: its
// first line is the folder; a missing or empty file means cancel. Nothing
// when the panel must be shown.
std::optional<std::optional<std::string>> scripted_pick(const PickerScript& script);

}  // namespace tessarine
