// The engine program: `canvas …` runs the Canvas sync, `brain VAULT` the 3D
// view, `brain --graph-json VAULT` prints the graph. Argument parsing and
// dispatch only.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/files.hpp"
#if defined(TESSARINE_WINDOW_MODULE)
#include "window_module.hpp"
#else
#include "brain/window/brain_window.hpp"
#endif
#include "brain/graph/graph_json.hpp"
#include "brain/graph/vault_graph.hpp"
#include "contract/engine_contract.hpp"
#include "sync/pipeline/sync_run.hpp"

namespace {

namespace contract = tessarine::contract;

// Printed to standard output for --help and to standard error after a usage error.
constexpr std::string_view kUsage =
    "Usage: TessarineEngine canvas [--install-task | --uninstall-task] [--quiet]\n"
    "       TessarineEngine brain [--graph-json] VAULT\n"
    "\n"
    "  canvas                  sync your Canvas classes into your vault now\n"
    "  canvas --install-task   sync every hour in the background\n"
    "  canvas --uninstall-task stop the hourly sync\n"
    "  --quiet                 write only to the sync log, nothing to the terminal\n"
    "  brain VAULT             open Cerebrine, the 3D view of the vault's notes\n"
    "  brain --graph-json VAULT  print the vault's graph as JSON\n";

// Returns 2, which main passes on as the exit status, apart from the status 1 of a failed graph
// print.
int usage_error(std::string_view what) {
  std::fprintf(stderr, "%.*s\n%.*s", static_cast<int>(what.size()), what.data(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

int canvas(int argc, char** argv) {
  bool quiet = false;
  bool install = false;
  bool uninstall = false;
  // Starts at 2: argv[0] is the program and argv[1] the verb.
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
  // Checked after the loop, so the conflict is caught whichever flag comes first.
  if (install && uninstall) {
    return usage_error("Give either --install-task or --uninstall-task, not both.");
  }
  const tessarine::sync::RunOptions options{.quiet = quiet};
  // install true installs the task; otherwise only uninstall can be set here, so it is removed.
  if (install || uninstall) return tessarine::sync::run_hourly_task_change(install, options);
  return tessarine::sync::run_canvas_sync(options);
}

// Standard error only, so standard output carries nothing but the graph JSON.
void say(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

// `brain --graph-json VAULT`: the graph on standard output for scripts and
// tests; what couldn't be read goes to standard error, one sentence a line.
int print_graph_json(const char* vault) {
  const auto graph = tessarine::brain::load_vault_graph(vault);
  if (!graph) {
    say(graph.error().message);
    return 1;
  }
  // Problems are reported, but the graph is still printed and the status stays 0 if the write
  // succeeds.
  for (const auto& problem : graph->problems) say(problem);
  const auto json = tessarine::brain::graph_json(graph->graph, graph->points);
  // Status 1 if writing the JSON to standard output fails.
  return tessarine::write_all(STDOUT_FILENO, json).has_value() ? 0 : 1;
}

// Standard output is the launcher's, inherited; a headless host answers on
// it, so anything the window says goes to standard error.
int open_window(const char* vault) {
#if defined(TESSARINE_WINDOW_MODULE)
  return tessarine::engine::run_window_module(vault);
#else
  return tessarine::brain::run_brain_window(vault);
#endif
}

int brain(int argc, char** argv) {
  bool graph_json = false;
  const char* vault = nullptr;
  // --graph-json may come before or after the vault. The first other argument is the vault, and a
  // second one is a usage error.
  for (int at = 2; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (argument == "--graph-json") {
      graph_json = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    } else if (vault == nullptr) {
      vault = argv[at];
    } else {
      return usage_error("TessarineEngine brain takes one vault folder.");
    }
  }
  if (vault == nullptr) return usage_error("TessarineEngine brain needs a vault folder.");
  if (graph_json) return print_graph_json(vault);
  return open_window(vault);
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument the command is empty; it matches no verb and reaches the "needs a command"
  // error.
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == contract::kCanvasVerb) return canvas(argc, argv);
  if (command == contract::kBrainVerb) return brain(argc, argv);
  // Help is checked after the verbs, so "canvas --help" is handled inside canvas.
  if (command == "--help" || command == "-h") {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (command.empty()) return usage_error("TessarineEngine needs a command.");
  return usage_error("TessarineEngine doesn't know the command \"" + std::string(command) + "\".");
}
