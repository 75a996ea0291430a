#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "contract/engine_contract.hpp"
#include "launcher/canvas.hpp"
#include "launcher/engine.hpp"
#include "launcher/settings.hpp"

namespace tessarine {
namespace {

// Runs the engine with a Canvas command line, waits for it without a time
// limit, and reads its verdict from the last line it left in the log.
Result<std::string> run_canvas_engine(const Context& context,
                                      const std::vector<std::string>& args) {
  auto settings = TRY(find_settings_folder());
  auto engine = TRY(ensure_engine(context, settings));

  auto ended = run_and_wait(engine.string(), args);
  if (!ended) return fail("Couldn't start Canvas sync: " + error_text(ended.error()));
  // An engine ended by a signal has no exit code and counts as failed.
  const bool succeeded = ended->code == std::optional<int>(0);

  std::string line = last_sync_line();
  if (line.starts_with(contract::kProblemPrefix)) {
    return fail(
        std::string(trim_unicode(std::string_view(line).substr(contract::kProblemPrefix.size()))));
  }
  if (succeeded) return line;
  if (!line.empty()) return fail(std::move(line));
  return fail("Canvas sync stopped unexpectedly.");
}

}  // namespace

Result<std::string> sync_canvas(const Context& context) {
  return run_canvas_engine(
      context, {std::string(contract::kCanvasVerb), std::string(contract::kQuietOption)});
}

Result<std::string> schedule_canvas(const Context& context, bool on) {
  return run_canvas_engine(
      context, {std::string(contract::kCanvasVerb),
                std::string(on ? contract::kInstallTaskOption : contract::kUninstallTaskOption),
                std::string(contract::kQuietOption)});
}

}  // namespace tessarine
