// cerebrine-automation: Cerebrine's window for end-to-end tests and the
// frame-rate benchmark, driven by WebKitWebDriver. Built for tests only and
// never carried; the engine's `brain VAULT` takes no such options.
//
//   cerebrine-automation [--automation] [--report-ready] [--plain-scene] VAULT
//
//   --automation     accepted and ignored: automation is always allowed here
//   --report-ready   prints "first-screen" on standard output once the graph
//                    is answered and the page's first screen drawn
//   --plain-scene    serves the benchmark's yardstick page instead, which
//                    draws one object per node
// A bad option: one sentence on standard error, exit 2.
#include <cstdio>
#include <string>
#include <vector>

#include "brain/window/brain_window.hpp"

int main(int argc, char** argv) {
  using namespace tessarine;
  std::vector<std::string> args(argv + 1, argv + argc);
  auto hooks = take_window_test_options(args);
  if (!hooks) {
    std::fprintf(stderr, "%s\n", hooks.error().message.c_str());
    return 2;
  }
  hooks->automation = true;
  bool plain_scene = false;
  std::vector<std::string> rest;
  for (const auto& arg : args) {
    if (arg == "--plain-scene") {
      plain_scene = true;
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.size() != 1 || rest.front().starts_with("--")) {
    std::fputs("Usage: cerebrine-automation [--report-ready] [--plain-scene] VAULT\n", stderr);
    return 2;
  }
  return brain::run_brain_window(rest.front(), *hooks,
                                 plain_scene ? embedded_brain_plain_page() : embedded_brain_page());
}
