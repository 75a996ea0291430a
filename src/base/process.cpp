#include "base/process.hpp"

#include "base/files.hpp"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tessarine {
namespace {

std::expected<pid_t, std::error_code> start(const std::string& program,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp reports a failed exec as its own result on glibc and macOS,
  // so "could not be started" is known here rather than in the child.
  const int started = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (started != 0) return std::unexpected(std::error_code(started, std::generic_category()));
  return pid;
}

std::expected<int, std::error_code> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) return status;
    if (errno != EINTR) return std::unexpected(last_system_error());
  }
}

}  // namespace

std::expected<void, std::error_code> spawn_detached(const std::string& program,
                                                    const std::vector<std::string>& args) {
  auto pid = TRY(start(program, args));
  std::thread([child = pid] { (void)wait_for(child); }).detach();
  return {};
}

std::expected<ExitStatus, std::error_code> run_and_wait(const std::string& program,
                                                        const std::vector<std::string>& args) {
  auto pid = TRY(start(program, args));
  auto status = TRY(wait_for(pid));
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace tessarine
