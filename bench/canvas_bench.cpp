// last_sync_line must cost the same for a 100 MB sync log as for a 1 KB one:
// it reads from the end. Prints both timings and their ratio (near 1 is right;
// a whole-file read would make it tens of thousands).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/platform.hpp"
#include "launcher/canvas.hpp"

namespace {

namespace fs = std::filesystem;

// A HOME of its own whose sync log holds about `bytes` of history lines.
struct LogHome {
  explicit LogHome(std::size_t bytes) {
    std::string pattern = (fs::temp_directory_path() / "tessarine-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    const fs::path folder = path / tessarine::current_platform().settings_root /
                            tessarine::kAppIdentifier / "engine-data";
    fs::create_directories(folder);
    std::ofstream log(folder / "canvas_sync.log", std::ios::binary);
    const std::string line = "Synced Biology 101: 3 pages, 2 files, 1 due date updated.\n";
    for (std::size_t written = 0; written + line.size() < bytes; written += line.size())
      log << line;
    log << "Synced 4 classes.\n\n";
  }
  ~LogHome() {
    std::error_code error;
    fs::remove_all(path, error);
  }
  fs::path path;
};

double seconds_per_call(const fs::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  constexpr int kCalls = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int call = 0; call < kCalls; ++call) benchmark::DoNotOptimize(tessarine::last_sync_line());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

void BM_LastSyncLine(benchmark::State& state, std::size_t bytes) {
  const LogHome home(bytes);
  ::setenv("HOME", home.path.c_str(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(tessarine::last_sync_line());
}

BENCHMARK_CAPTURE(BM_LastSyncLine, log_1KB, std::size_t{1} << 10);
BENCHMARK_CAPTURE(BM_LastSyncLine, log_100MB, std::size_t{100} << 20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const LogHome small(std::size_t{1} << 10);
  const LogHome large(std::size_t{100} << 20);
  // Warm both (page cache, folder lookups), then keep each side's best of
  // several rounds: the machine is shared, and preemption only adds time.
  double small_time = seconds_per_call(small.path);
  double large_time = seconds_per_call(large.path);
  for (int round = 0; round < 7; ++round) {
    small_time = std::min(small_time, seconds_per_call(small.path));
    large_time = std::min(large_time, seconds_per_call(large.path));
  }
  std::printf("last_sync_line, 1 KB log: %.1f us; 100 MB log: %.1f us; ratio 100 MB / 1 KB: %.2f\n",
              small_time * 1e6, large_time * 1e6, large_time / small_time);
  return 0;
}
