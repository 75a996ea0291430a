// Starting child programs with an argument vector (never through a shell),
// inheriting the launcher's environment, working folder and standard streams.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessarine {

// How a child ended: an exit code when it exited normally, else the signal.
struct ExitStatus {
  std::optional<int> code;
  int signal = 0;
};

// Starts `program` (looked up on PATH when it has no "/") and does not wait.
// The child is reaped in the background so it never lingers as a zombie.
std::expected<void, std::error_code> spawn_detached(const std::string& program,
                                                    const std::vector<std::string>& args);

// Starts `program` and waits for it to end, without a time limit.
std::expected<ExitStatus, std::error_code> run_and_wait(const std::string& program,
                                                        const std::vector<std::string>& args);

// What a child wrote, and how it ended.
struct CapturedRun {
  ExitStatus status;
  std::string output;  // its standard output
  std::string errors;  // its standard error
};

// Starts `program`, gives it `input` as its whole standard input, collects
// its standard output and error (so nothing of it reaches this process's
// own streams) and waits for it to end.
std::expected<CapturedRun, std::error_code> run_captured(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         std::string_view input = {});

}  // namespace tessarine
