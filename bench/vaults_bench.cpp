// list_vaults over a registry of 10,000 vaults whose folders exist, against
// parsing the same file with nlohmann alone. Judged by the printed ratio.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/platform.hpp"
#include "launcher/vaults.hpp"

namespace {

namespace fs = std::filesystem;
using tessarine::Json;

// BM_ListVaults expects exactly this many entries back.
constexpr int kVaults = 10'000;

// A temporary HOME with the registry and every vault folder in it; a few
// vaults hold the plugin so both answers of the plugin test are taken.
struct Fixture {
  fs::path home;
  fs::path registry;
  std::string registry_text;

  Fixture() {
    // mkdtemp replaces the XXXXXX in place, which needs the writable buffer from data(). Nothing
    // after this works without the folder, hence the abort.
    std::string pattern = (fs::temp_directory_path() / "tessarine-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    Json vaults = Json::object();
    for (int i = 0; i < kVaults; ++i) {
      // Folder names run from "Vault 0" to "Vault 9999".
      const fs::path folder = home / "vaults" / ("Vault " + std::to_string(i));
      fs::create_directories(folder);
      // Every 100th vault gets the plugin: 0, 100, …, 9900, which is 100 vaults.
      if (i % 100 == 0) {
        const fs::path plugin = tessarine::plugin_folder(folder);
        fs::create_directories(plugin);
        std::ofstream(plugin / "main.js") << "module.exports = class {};";
      }
      char id[17];
      // The product wraps in unsigned arithmetic and is printed as 16 zero-padded hex digits; 17
      // bytes leave room for the terminator. The decimal index appended below keeps keys unique;
      // for example, i = 0 gives "0000000000000000" + "0".
      std::snprintf(id, sizeof id, "%016x", static_cast<unsigned>(i) * 2654435761u);
      Json entry = {
          {"path", folder.string()},
          {"ts", 1'700'000'000'000ULL + static_cast<unsigned long long>(i * 7919 % kVaults)}};
      // Every 500th vault is marked open, which is 20 of them.
      if (i % 500 == 0) entry["open"] = true;
      vaults[std::string(id) + std::to_string(i)] = entry;
    }
    registry = home / tessarine::current_platform().obsidian_registry;
    fs::create_directories(registry.parent_path());
    // A "frame" key sits beside "vaults", so readers meet a key they don't list.
    registry_text = Json{{"vaults", vaults}, {"frame", "hidden"}}.dump();
    std::ofstream(registry, std::ios::binary) << registry_text;
  }
  // The error_code overload keeps the destructor from throwing when cleanup fails.
  ~Fixture() {
    std::error_code error;
    fs::remove_all(home, error);
  }
};

// A function-local static is built on the first call only. Each benchmark calls this before its
// loop, so setup and the HOME change stay outside timed iterations.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_ListVaults(benchmark::State& state) {
  fixture();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto vaults = tessarine::list_vaults();
    listed = vaults.size();
    benchmark::DoNotOptimize(vaults);
  }
  // Checked after the loop against the last iteration's count.
  if (listed != kVaults) state.SkipWithError("not every vault was listed");
  state.counters["vaults"] = static_cast<double>(listed);
}

// The registry alone, without the folder checks.
void BM_ReadRegistry(benchmark::State& state) {
  fixture();
  for (auto _ : state) benchmark::DoNotOptimize(tessarine::read_vault_registry());
}

// The yardstick: reading the file and parsing it into nlohmann's document.
void BM_ParseWithNlohmann(benchmark::State& state) {
  const fs::path registry = fixture().registry;
  for (auto _ : state) {
    auto bytes = tessarine::read_file(registry);
    // With exceptions off, bad input yields a discarded value instead of throwing; the dereference
    // expects the read to succeed.
    auto document = nlohmann::json::parse(*bytes, nullptr, false);
    benchmark::DoNotOptimize(document);
  }
}

BENCHMARK(BM_ListVaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRegistry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWithNlohmann)->Unit(benchmark::kMillisecond);

struct Timing {
  double wall_ms;
  double cpu_ms;
};

// CLOCK_PROCESS_CPUTIME_ID counts CPU time of the whole process, all threads included, converted
// here to milliseconds.
double cpu_now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Medians of a few runs of one call. CPU time is what the ratio is judged
// by: on a shared machine wall time mostly measures the neighbours.
template <class F>
Timing median_of_runs(F&& call) {
  std::vector<double> wall;
  std::vector<double> cpu;
  // 15 runs, so the median is the value at sorted index 7.
  for (int i = 0; i < 15; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_now_ms();
    call();
    cpu.push_back(cpu_now_ms() - cpu_start);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::ranges::sort(wall);
  std::ranges::sort(cpu);
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  // Saved before the fixture overwrites HOME, and restored after the timings. If every benchmark
  // was filtered out, the fixture is first built by the fixture() call below.
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const fs::path registry = fixture().registry;
  // list_vaults takes no arguments; it finds the registry through the HOME the fixture set.
  const Timing list = median_of_runs([] { benchmark::DoNotOptimize(tessarine::list_vaults()); });
  const Timing parse = median_of_runs([&] {
    auto bytes = tessarine::read_file(registry);
    benchmark::DoNotOptimize(nlohmann::json::parse(*bytes, nullptr, false));
  });
  std::printf("%d vaults, registry of %zu bytes\n", kVaults, fixture().registry_text.size());
  std::printf("list_vaults: %.2f ms CPU (%.2f ms wall); parse: %.2f ms CPU (%.2f ms wall)\n",
              list.cpu_ms, list.wall_ms, parse.cpu_ms, parse.wall_ms);
  std::printf("list_vaults / parse ratio: %.2f (CPU time; wall time: %.2f; target: at most 3)\n",
              list.cpu_ms / parse.cpu_ms, list.wall_ms / parse.wall_ms);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
  return 0;
}
