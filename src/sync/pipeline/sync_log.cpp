#include "sync/pipeline/sync_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/files.hpp"
#include "base/text.hpp"

namespace tessarine::sync {
namespace {

std::string local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Every occurrence of `secret`, scanning on past each replacement, so that
// a secret found inside "[token]" itself cannot make the scan go round.
void redact_in(std::string& line, std::string_view secret) {
  constexpr std::string_view kShown = "[token]";
  if (secret.empty()) return;
  for (auto at = line.find(secret); at != std::string::npos;
       at = line.find(secret, at + kShown.size())) {
    line.replace(at, secret.size(), kShown);
  }
}

}  // namespace

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

void shrink_log(const std::filesystem::path& file, std::uintmax_t limit) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size <= limit) return;
  auto text = read_file(file);
  if (!text) return;
  std::size_t cut = text->size() / 2;
  const auto line_start = text->find('\n', cut);
  cut = line_start == std::string::npos ? text->size() : line_start + 1;
  (void)write_atomic(file, std::string_view(*text).substr(cut));
}

SyncLog::SyncLog(std::filesystem::path file, bool echo) : file_(std::move(file)), echo_(echo) {
  if (file_.empty()) return;
  shrink_log(file_, kLogLimitBytes);
  open_for_append();
  if (fd_ < 0) return;
  // A line an earlier run left unfinished is ended, so this run's lines
  // each stand alone.
  struct stat info {};
  char last = '\n';
  if (::fstat(fd_, &info) == 0 && info.st_size > 0 &&
      ::pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n') {
    (void)write_all(fd_, "\n");
  }
}

SyncLog::~SyncLog() {
  if (fd_ >= 0) ::close(fd_);
}

void SyncLog::open_for_append() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void SyncLog::append(std::string line) {
  redact_in(line, secret_);
  line = printable_text(line);
  // A secret with a character made printable above would show in that form.
  if (const std::string shown = printable_text(secret_); shown != secret_) {
    redact_in(line, shown);
  }
  line += '\n';
  if (echo_) {
    if (progress_shown_) std::fputs("\r\033[K", stderr);
    progress_shown_ = false;
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (fd_ >= 0) (void)write_all(fd_, line);
}

void SyncLog::step(std::string_view text) {
  if (holding_) {
    held_.emplace_back(text);
    return;
  }
  append(local_time_now() + " " + std::string(text));
}

void SyncLog::finish(std::string_view text) {
  // A run that logged past the limit shrinks the log before its last line,
  // so the line the launcher shows is always there.
  if (fd_ >= 0) {
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > kLogLimitBytes) {
      shrink_log(file_, kLogLimitBytes);
      open_for_append();
    }
  }
  append(std::string(text));
}

void SyncLog::progress(std::string_view course, std::size_t done, std::size_t total) {
  if (!echo_) return;
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  std::string line = printable_text(course) + ": " + std::to_string(done) + " of " +
                     counted(total, "file", "files");
  if (terminal) {
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    progress_shown_ = true;
  } else if (done == total) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
}

}  // namespace tessarine::sync
