// The test-only options of the automation build: where the update check goes,
// which roots it trusts, which engine it carries, and what the folder picker
// answers. The shipped launcher has none of these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "launcher/carried.hpp"

namespace tessarine {

// What the picker answers instead of showing a panel.
struct PickerScript {
  enum class Kind { panel, folder, cancel, from_file };
  Kind kind = Kind::panel;
  std::string value;  // the folder, or the file that holds the answer
};

struct AutomationOptions : CarriedReplacements {
  PickerScript picker;
  bool report_ready = false;
};

// Unknown options and missing values fail with a sentence for standard error.
Result<AutomationOptions> parse_automation_options(const std::vector<std::string>& args);

// The picker's answer: a folder path or null (cancelled). With `from_file`
// the file is read at each pick, so a test can change it between picks: its
// first line is the folder; a missing or empty file means cancel. Nothing
// when the panel must be shown.
std::optional<std::optional<std::string>> scripted_pick(const PickerScript& script);

}  // namespace tessarine
