// Cerebrine's window as a loadable module: the engine carries it and loads
// it only for `brain VAULT`, so a Canvas sync or `--graph-json` never pays
// for loading GTK and WebKitGTK (about 90 ms and 50 MB on every run).
#include "brain/window/brain_window.hpp"

extern "C" __attribute__((visibility("default"))) int tessarine_run_brain_window(
    const char* vault) {
  return tessarine::brain::run_brain_window(vault);
}
