/*
 * Takes the window's test options out of an argument list and turns a PickerScript into the
 * picker's answer. take_window_test_options walks the list once and copies every argument it does
 * not know into a new list, in order, so a later picker option replaces an earlier one.
 * scripted_pick keeps "show the panel" (outer nothing) apart from "cancelled" (inner nothing).
 */
#include "webwindow/test_hooks.hpp"

#include "base/files.hpp"

namespace tessarine {

Result<WindowTestHooks> take_window_test_options(std::vector<std::string>& args) {
  WindowTestHooks hooks;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail("The option " + option + " needs a value.");
      // Moving i onto the value makes the loop's own ++i step past it: {"--pick-folder", "/v",
      // "x"} leaves {"x"}.
      return args[++i];
    };
    if (option == "--automation") {
      // WebKitWebDriver's marker; a test build always allows automation.
      hooks.automation = true;
    } else if (option == "--report-ready") {
      hooks.report_first_screen = true;
    } else if (option == "--pick-cancel") {
      hooks.picker = {PickerScript::Kind::cancel, {}};
    } else if (option == "--pick-folder" || option == "--pick-from") {
      auto text = TRY(value());
      hooks.picker = {
          option == "--pick-folder" ? PickerScript::Kind::folder : PickerScript::Kind::from_file,
          text};
    } else {
      rest.push_back(option);
    }
  }
  args = std::move(rest);
  return hooks;
}

std::optional<std::optional<std::string>> scripted_pick(const PickerScript& script) {
  using Answer = std::optional<std::string>;
  switch (script.kind) {
    case PickerScript::Kind::panel:
      return std::nullopt;
    case PickerScript::Kind::folder:
      return Answer(script.value);
    case PickerScript::Kind::cancel:
      return Answer();
    case PickerScript::Kind::from_file: {
      auto text = read_file(script.value);
      if (!text) return Answer();
      // Only the text before the first CR or LF counts, so a file holding "/v\n" answers "/v".
      std::string line = text->substr(0, text->find_first_of("\r\n"));
      if (line.empty()) return Answer();
      return Answer(std::move(line));
    }
  }
  // Reached only by a kind outside the four enumerators, which is then answered as the panel.
  return std::nullopt;
}

}  // namespace tessarine
