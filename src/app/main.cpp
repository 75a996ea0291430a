// The shipped launcher: no command-line arguments, no environment of its own.
#include "app/launcher_window.hpp"

int main() {
  return tessarine::run_launcher_window({});
}
