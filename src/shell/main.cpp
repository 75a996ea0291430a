// The shipped launcher: no command-line arguments, no environment of its own.
#include "shell/shell.hpp"

int main() { return tessarine::run_shell({}); }
