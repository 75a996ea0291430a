/*
 * Starts child programs with posix_spawnp, using an argument vector and the inherited environ. The
 * detached form reaps the child on a thread of its own, and run_and_wait blocks until the child
 * exits. run_captured gives the child a socket for input and two pipes for its output streams. It
 * polls all three so that feeding input and draining output go on together, and it reaps the child
 * only after every stream has closed.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "base/files.hpp"

extern char** environ;

namespace tessarine {
namespace {

std::expected<pid_t, std::error_code> start(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const posix_spawn_file_actions_t* actions = nullptr) {
  // Holds the strings that argv points into; argv[0] is the program name, and the vector must end
  // with a null pointer.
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
  const int started = ::posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
  if (started != 0) return std::unexpected(std::error_code(started, std::generic_category()));
  return pid;
}

std::expected<int, std::error_code> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    // Retries only on EINTR; any other failure is returned as an error.
    if (::waitpid(pid, &status, 0) >= 0) return status;
    if (errno != EINTR) return std::unexpected(last_system_error());
  }
}

ExitStatus exit_status(int status) {
  ExitStatus result;
  // code is set only on a normal exit; after a signal, code stays empty and signal holds the
  // number.
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// Closes the descriptors it holds when it goes out of scope.
struct Descriptors {
  // Indices follow the layout noted in run_captured, and -1 marks a slot that holds no descriptor.
  std::array<int, 6> fd{-1, -1, -1, -1, -1, -1};
  ~Descriptors() {
    // Closes whatever is still open, so every early return releases all descriptors.
    for (int& f : fd) close(f);
  }
  static void close(int& f) {
    if (f >= 0) ::close(f);
    f = -1;
  }
};

}  // namespace

std::expected<void, std::error_code> spawn_detached(const std::string& program,
                                                    const std::vector<std::string>& args) {
  auto pid = TRY(start(program, args));
  // The thread blocks in waitpid until the child exits and then ends; detaching means the caller
  // never joins it.
  std::thread([child = pid] { (void)wait_for(child); }).detach();
  return {};
}

std::expected<ExitStatus, std::error_code> run_and_wait(const std::string& program,
                                                        const std::vector<std::string>& args) {
  auto pid = TRY(start(program, args));
  auto status = TRY(wait_for(pid));
  return exit_status(status);
}

std::expected<CapturedRun, std::error_code> run_captured(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         std::string_view input) {
  // Standard input is a socket, not a pipe: writing to a child that has
  // stopped reading then fails with EPIPE instead of raising SIGPIPE here.
  Descriptors d;  // 0,1: input (ours, theirs); 2,3: output (ours, theirs); 4,5: errors
  int pair[2];
  // The close-on-exec ends do not leak into the child; the dup2 copies onto 0, 1 and 2 do not
  // carry the flag, so they survive the exec.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return std::unexpected(last_system_error());
  }
  d.fd[0] = pair[0];
  d.fd[1] = pair[1];
  for (int k : {2, 4}) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_system_error());
    d.fd[k] = ends[0];
    d.fd[k + 1] = ends[1];
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, d.fd[1], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, d.fd[3], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, d.fd[5], STDERR_FILENO);
  auto pid = start(program, args, &actions);
  ::posix_spawn_file_actions_destroy(&actions);
  // Descriptors closes all six on this return.
  if (!pid) return std::unexpected(pid.error());
  // The parent drops the child's ends; while it held them, its reads would never see end of file.
  for (int k : {1, 3, 5}) Descriptors::close(d.fd[k]);

  CapturedRun run;
  std::size_t sent = 0;
  // Empty input closes standard input at once, so the child reads end of input.
  if (input.empty()) Descriptors::close(d.fd[0]);
  while (d.fd[0] >= 0 || d.fd[2] >= 0 || d.fd[4] >= 0) {
    std::array<pollfd, 3> polled{};
    // poll ignores entries with a negative fd, so closed streams can stay in the array and report
    // no events.
    polled[0] = {d.fd[0], POLLOUT, 0};
    polled[1] = {d.fd[2], POLLIN, 0};
    polled[2] = {d.fd[4], POLLIN, 0};
    // Any poll failure other than EINTR ends the loop; the child is still waited for.
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (d.fd[0] >= 0 && polled[0].revents != 0) {
      const ssize_t n =
          ::send(d.fd[0], input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // Closes the input socket on a hard error such as EPIPE, or once every byte is sent, which
      // gives the child end of input.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || sent == input.size()) {
        Descriptors::close(d.fd[0]);
      }
    }
    for (int k : {1, 2}) {
      if (polled[k].fd < 0 || polled[k].revents == 0) continue;
      char buffer[4096];
      // k selects the output stream for 1 and the error stream for 2; k*2 maps back to the slot,
      // so k = 2 is fd[4].
      const ssize_t n = ::read(polled[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 1 ? run.output : run.errors).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        Descriptors::close(d.fd[k * 2]);
      }
    }
  }
  // Reaped only after the loop ends, so the child can't sit blocked on a full pipe while this
  // process waits.
  auto status = TRY(wait_for(*pid));
  run.status = exit_status(status);
  return run;
}

}  // namespace tessarine
