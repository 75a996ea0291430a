// The engine the launcher carries: argument parsing and dispatch. `brain`
// opens Cerebrine's window or prints the graph; Canvas sync answers honestly
// that it isn't in this build yet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "brain/brain_window.hpp"
#include "brain/graph_json.hpp"
#include "brain/vault_graph.hpp"
#include "contract/engine_contract.hpp"

namespace {

constexpr std::string_view kCanvasProblem =
    "PROBLEM: Canvas sync isn't available in this build yet.";

// The engine-data folder, found by the same rule the launcher uses; empty
// when there is no home folder.
std::filesystem::path engine_data_folder() {
  return tessarine::contract::engine_data_folder_path().value_or(std::filesystem::path());
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Appends one line to the sync log. A line an earlier run left unfinished is
// ended first, so this one stands alone as the last line.
void append_to_log(std::string_view line) {
  const auto folder = engine_data_folder();
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const auto log = folder / tessarine::contract::kSyncLogFile;
  const int fd = ::open(log.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text;
  struct stat info {};
  char last = '\n';
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
      last != '\n') {
    text += '\n';
  }
  text += line;
  text += '\n';
  (void)write_all(fd, text);
  ::close(fd);
}

void say(std::string_view line, bool quiet) {
  if (!quiet) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

int canvas(bool quiet) {
  append_to_log(kCanvasProblem);
  say(kCanvasProblem, quiet);
  return 1;
}

int usage() {
  std::fputs(
      "Usage: TessarineEngine brain [--graph-json] VAULT | "
      "canvas [--install-task|--uninstall-task] [--quiet]\n",
      stderr);
  return 2;
}

// `brain --graph-json VAULT`: the graph on standard output for scripts and
// tests; what couldn't be read goes to standard error, one sentence a line.
int print_graph_json(const char* vault) {
  const auto graph = tessarine::brain::load_vault_graph(vault);
  if (!graph) {
    say(graph.error().message, false);
    return 1;
  }
  for (const auto& problem : graph->problems) say(problem, false);
  const auto json = tessarine::brain::graph_json(graph->graph, graph->points);
  return write_all(STDOUT_FILENO, json) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  bool quiet = false;
  for (int at = 2; at < argc; ++at) quiet = quiet || std::string_view(argv[at]) == "--quiet";

  if (command == "canvas") return canvas(quiet);
  if (command == "brain") {
    bool graph_json = false;
    const char* vault = nullptr;
    for (int at = 2; at < argc; ++at) {
      if (std::string_view(argv[at]) == "--graph-json") {
        graph_json = true;
      } else if (vault == nullptr) {
        vault = argv[at];
      }
    }
    if (graph_json && vault != nullptr) return print_graph_json(vault);
    if (graph_json || vault == nullptr) return usage();
    // Standard output is the launcher's, inherited; a headless host answers
    // on it, so anything the window says goes to standard error.
    return tessarine::brain::run_brain_window(vault);
  }
  return usage();
}
