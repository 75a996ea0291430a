#include "support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessarine::fuzz {

const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    // scripts/fuzz hands over a folder on a memory disk that it removes
    // afterwards (libFuzzer may end the process without running exit
    // handlers); the readers' files are rewritten on every run, and flushing
    // them to a real disk would slow the fuzzer down.
    const char* given = std::getenv("TESSARINE_FUZZ_SCRATCH");
    const char* base = given != nullptr && *given != '\0' ? given
                       : ::access("/dev/shm", W_OK) == 0  ? "/dev/shm"
                                                          : "/tmp";
    std::string pattern = std::string(base) + "/tessarine-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

}  // namespace tessarine::fuzz
