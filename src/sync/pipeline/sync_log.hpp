// The sync log the launcher reads: one line per step with the local time,
// and the run's last line alone (its summary, or "PROBLEM: " and the sentence
// the student reads). Kept under about 1 MB by dropping its older half.
// Outside --quiet the same lines, and a progress line, go to standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarine::sync {

inline constexpr std::uintmax_t kLogLimitBytes = 1'000'000;

class SyncLog {
 public:
  // `file` empty: nothing is written to disk (no engine-data folder).
  SyncLog(std::filesystem::path file, bool echo);
  SyncLog(const SyncLog&) = delete;
  SyncLog& operator=(const SyncLog&) = delete;
  ~SyncLog();

  // Text equal to this is never written; a line holding it shows "[token]",
  // whatever the secret (one found inside "[token]" too).
  void redact(std::string secret) { secret_ = std::move(secret); }

  // A log that writes nothing and keeps its steps' texts instead, for work
  // done ahead of its turn; `take_held` gives them back, in order, to be
  // logged when that turn comes.
  struct Held {};
  explicit SyncLog(Held) : holding_(true) {}
  std::vector<std::string> take_held() { return std::exchange(held_, {}); }

  // "YYYY-MM-DD HH:MM:SS text".
  void step(std::string_view text);
  // The run's last line, exactly as given.
  void finish(std::string_view text);
  // Standard error only: "course: done of total files".
  void progress(std::string_view course, std::size_t done, std::size_t total);

 private:
  void append(std::string line);
  void open_for_append();

  std::filesystem::path file_;
  bool echo_ = false;
  bool progress_shown_ = false;
  int fd_ = -1;
  std::string secret_;
  bool holding_ = false;
  std::vector<std::string> held_;
};

// "1 page", "3 pages": a count as the log and the summary say it.
std::string counted(std::size_t count, std::string_view one, std::string_view many);

// Keeps the newer half of a log that passed `limit` bytes, cut at a line
// start, replacing the file in one step. Does nothing to a smaller log.
void shrink_log(const std::filesystem::path& file, std::uintmax_t limit);

}  // namespace tessarine::sync
