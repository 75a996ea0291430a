/*
 * Turns the automation build's command-line words into AutomationOptions and answers the folder
 * picker from the PickerScript that parse stored. Parsing walks the arguments once: options that
 * take a value consume the next word. scripted_pick is then consulted at each pick.
 */
#include "shell/automation_options.hpp"

#include "base/files.hpp"

namespace tessarine {

Result<AutomationOptions> parse_automation_options(const std::vector<std::string>& args) {
  AutomationOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Advances i past the value it returns, so the loop's own ++i lands on the word after it. At
    // the end of the list it fails instead, as with a trailing --engine that has nothing after it.
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail("The option " + option + " needs a value.");
      return args[++i];
    };
    if (option == "--automation") {
      // WebKitWebDriver's marker; automation is always allowed in this build.
    } else if (option == "--report-ready") {
      options.report_ready = true;
    } else if (option == "--pick-cancel") {
      // A later picker option replaces an earlier one: the last of --pick-cancel, --pick-folder
      // and --pick-from wins.
      options.picker = {PickerScript::Kind::cancel, {}};
    } else if (option == "--api-base" || option == "--ca-file" || option == "--engine" ||
               option == "--pick-folder" || option == "--pick-from") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      if (option == "--api-base") options.api_base = *text;
      if (option == "--ca-file") options.ca_file = *text;
      if (option == "--engine") options.engine_file = *text;
      if (option == "--pick-folder") options.picker = {PickerScript::Kind::folder, *text};
      if (option == "--pick-from") options.picker = {PickerScript::Kind::from_file, *text};
    } else {
      return fail("Unknown option " + option + ".");
    }
  }
  return options;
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
      // Keeps only the text before the first CR or LF, so "/tmp/a\r\n" gives "/tmp/a". A file that
      // starts with a newline gives an empty line and so cancels.
      std::string line = text->substr(0, text->find_first_of("\r\n"));
      if (line.empty()) return Answer();
      return Answer(std::move(line));
    }
  }
  // Reached only if kind holds a value outside the enum's four, and then falls back to showing the
  // panel.
  return std::nullopt;
}

}  // namespace tessarine
