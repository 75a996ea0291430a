/*
 * Reads the automation build's arguments. take_window_test_options handles the window's own test
 * options first. Every argument left in args must then be --api-base, --ca-file or --engine, each
 * followed by its value.
 */
#include "app/automation_options.hpp"

namespace tessarine {

Result<AutomationOptions> parse_automation_options(std::vector<std::string> args) {
  auto hooks = TRY(take_window_test_options(args));
  AutomationOptions options;
  options.picker = hooks.picker;
  options.report_ready = hooks.report_first_screen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option != "--api-base" && option != "--ca-file" && option != "--engine") {
      return fail("Unknown option " + option + ".");
    }
    // A trailing option without a value fails: args {"--engine"} gives i + 1 = 1, which is not
    // below the size 1.
    if (i + 1 >= args.size()) return fail("The option " + option + " needs a value.");
    // The value is taken here, so the loop's ++i steps past it; a repeated option overwrites the
    // earlier value.
    const std::string& text = args[++i];
    if (option == "--api-base") options.api_base = text;
    if (option == "--ca-file") options.ca_file = text;
    if (option == "--engine") options.engine_file = text;
  }
  return options;
}

}  // namespace tessarine
