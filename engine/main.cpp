// The engine the launcher carries until Cerebrine itself lands. It answers
// the launcher's command lines honestly: nothing here pretends to work.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "base/platform.hpp"

namespace {

constexpr std::string_view kCanvasProblem = "PROBLEM: Canvas sync isn't available in this build yet.";

// The engine-data folder, found by the same rule the launcher uses.
std::filesystem::path engine_data_folder() {
  const auto home = tessarine::home_folder();
  if (!home) return {};
  return *home / tessarine::current_platform().settings_root / tessarine::kAppIdentifier /
         "engine-data";
}

int canvas() {
  const auto folder = engine_data_folder();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  std::ofstream log(folder / "canvas_sync.log", std::ios::app | std::ios::binary);
  if (log) log << kCanvasProblem << '\n';
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kCanvasProblem.size()), kCanvasProblem.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "canvas") return canvas();
  if (command == "brain") {
    std::puts("Cerebrine's 3D view isn't available in this build yet.");
    return 1;
  }
  std::fputs("Usage: TessarineEngine brain VAULT | canvas [--install-task|--uninstall-task] [--quiet]\n",
             stderr);
  return 2;
}
