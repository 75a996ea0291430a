#include "shell/automation_options.hpp"

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"

namespace tessarine {

Result<AutomationOptions> parse_automation_options(const std::vector<std::string>& args) {
  AutomationOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail("The option " + option + " needs a value.");
      return args[++i];
    };
    if (option == "--automation") {
      // WebKitWebDriver's marker; automation is always allowed in this build.
    } else if (option == "--report-ready") {
      options.report_ready = true;
    } else if (option == "--pick-cancel") {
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

namespace {

Result<std::string> read_option_file(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail("Couldn't read " + path + ": " + error_text(bytes.error()));
  return std::move(*bytes);
}

}  // namespace

Result<AutomationOverrides> load_automation_overrides(const AutomationOptions& options) {
  AutomationOverrides overrides;
  if (options.api_base) overrides.defaults_json = to_pretty_json(Json{{"apiBase", *options.api_base}});
  if (options.ca_file) {
    auto pem = read_option_file(*options.ca_file);
    if (!pem) return std::unexpected(pem.error());
    overrides.trusted_roots_pem = std::move(*pem);
  }
  if (options.engine_file) {
    auto engine = read_option_file(*options.engine_file);
    if (!engine) return std::unexpected(engine.error());
    overrides.engine = std::move(*engine);
  }
  return overrides;
}

void apply_automation_overrides(Context& context, const AutomationOverrides& overrides) {
  if (overrides.defaults_json) context.carried.defaults_json = *overrides.defaults_json;
  if (overrides.trusted_roots_pem) context.http.trusted_roots_pem = *overrides.trusted_roots_pem;
  if (overrides.engine) {
    context.carried.engine = *overrides.engine;
    context.carried.engine_sha256 = sha256_hex(*overrides.engine);
  }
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
      std::string line = text->substr(0, text->find_first_of("\r\n"));
      if (line.empty()) return Answer();
      return Answer(std::move(line));
    }
  }
  return std::nullopt;
}

}  // namespace tessarine
