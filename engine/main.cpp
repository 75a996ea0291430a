// The engine program: `canvas …` runs the Canvas sync, `brain VAULT` the 3D
// view. Argument parsing and dispatch only.
#include <cstdio>
#include <string>
#include <string_view>

#include "contract/engine_contract.hpp"
#include "sync/sync_run.hpp"

namespace {

namespace contract = tessarine::contract;

constexpr std::string_view kBrainMissing = "Cerebrine's 3D view isn't available in this build yet.";

constexpr std::string_view kUsage =
    "Usage: TessarineEngine canvas [--install-task | --uninstall-task] [--quiet]\n"
    "       TessarineEngine brain VAULT\n"
    "\n"
    "  canvas                  sync your Canvas classes into your vault now\n"
    "  canvas --install-task   sync every hour in the background\n"
    "  canvas --uninstall-task stop the hourly sync\n"
    "  --quiet                 write only to the sync log, nothing to the terminal\n";

int usage_error(std::string_view what) {
  std::fprintf(stderr, "%.*s\n%.*s", static_cast<int>(what.size()), what.data(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

int canvas(int argc, char** argv) {
  bool quiet = false;
  bool install = false;
  bool uninstall = false;
  for (int at = 2; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (argument == contract::kQuietOption) {
      quiet = true;
    } else if (argument == contract::kInstallTaskOption) {
      install = true;
    } else if (argument == contract::kUninstallTaskOption) {
      uninstall = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    } else {
      return usage_error("TessarineEngine doesn't know the argument \"" + std::string(argument) +
                         "\".");
    }
  }
  if (install && uninstall) {
    return usage_error("Give either --install-task or --uninstall-task, not both.");
  }
  const tessarine::sync::RunOptions options{.quiet = quiet};
  if (install || uninstall) return tessarine::sync::run_hourly_task_change(install, options);
  return tessarine::sync::run_canvas_sync(options);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == contract::kCanvasVerb) return canvas(argc, argv);
  if (command == contract::kBrainVerb) {
    // Standard output is the launcher's, inherited; a headless host answers
    // on it, so anything said goes to standard error.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kBrainMissing.size()), kBrainMissing.data());
    return 1;
  }
  if (command == "--help" || command == "-h") {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (command.empty()) return usage_error("TessarineEngine needs a command.");
  return usage_error("TessarineEngine doesn't know the command \"" + std::string(command) + "\".");
}
