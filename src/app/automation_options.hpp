// The test-only options of the launcher's automation build: where the update
// check goes, which roots it trusts, which engine it carries, and the
// window's own test hooks. The shipped launcher has none of these.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "launcher/carried.hpp"
#include "webwindow/test_hooks.hpp"

namespace tessarine {

struct AutomationOptions : CarriedReplacements {
  PickerScript picker;
  bool report_ready = false;
};

// Unknown options and missing values fail with a sentence for standard error.
Result<AutomationOptions> parse_automation_options(std::vector<std::string> args);

}  // namespace tessarine
