// How long an install takes without its progress pauses, and how cheap the
// bundle store's load is with a cached release to check. Scratch folders go
// under TMPDIR: write_atomic flushes every file to stable storage, so the
// install figure mostly measures the disk's flush time there.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher/bundle.hpp"
#include "launcher/carried.hpp"
#include "launcher/installer.hpp"
#include "launcher/service.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;

// A scratch folder of our own; the real HOME is never touched.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tessarine-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BM_ApplyPluginToFreshVault(benchmark::State& state) {
  Scratch scratch;
  if (scratch.path().empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const CarriedData carried = carried_data();
  const PluginBundle bundle = carried_bundle(carried);
  const std::string base = service_base_address(carried);
  const ProgressSink no_pause = [](std::uint8_t, std::string_view) {};
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path vault = scratch.path() / ("vault-" + std::to_string(n++));
    fs::create_directory(vault);
    state.ResumeTiming();
    auto applied = apply_plugin_to_vault(vault.string(), bundle, base, no_pause);
    if (!applied) {
      state.SkipWithError(applied.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(applied);
  }
}
BENCHMARK(BM_ApplyPluginToFreshVault)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPluginBundleWithNewerCache(benchmark::State& state) {
  Scratch scratch;
  const fs::path cache = scratch.path() / "plugin-cache";
  std::error_code error;
  fs::create_directories(cache, error);
  if (scratch.path().empty() || error) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const CarriedData carried = carried_data();
  // Cached files the size of a real release: tens of kilobytes.
  write_file(cache / "main.js", std::string(60 * 1024, 'j'));
  write_file(cache / "manifest.json", R"({"id":"tessarine","version":"9.0.0"})");
  write_file(cache / "styles.css", std::string(8 * 1024, 'c'));
  if (load_plugin_bundle(carried, scratch.path()).version != "9.0.0") {
    state.SkipWithError("the cache was not taken");
    return;
  }
  for (auto _ : state) {
    PluginBundle bundle = load_plugin_bundle(carried, scratch.path());
    benchmark::DoNotOptimize(bundle);
  }
}
BENCHMARK(BM_LoadPluginBundleWithNewerCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints each figure beside its target after the usual table.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        // Names carry suffixes such as "/real_time"; keep the benchmark's own name.
        const std::string name = run.benchmark_name();
        seconds_[name.substr(0, name.find('/'))] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    print("BM_ApplyPluginToFreshVault", "apply_plugin_to_vault, fresh vault, no pause", 5e-3);
    print("BM_LoadPluginBundleWithNewerCache", "load_plugin_bundle, newer cache", 1e-3);
  }

 private:
  void print(const std::string& name, const char* what, double target_seconds) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end()) {
      std::printf("%s: not measured (target under %.3f ms)\n", what, target_seconds * 1e3);
      return;
    }
    std::printf("%s: %.3f ms (target under %.3f ms, ratio %.2f) %s\n", what, found->second * 1e3,
                target_seconds * 1e3, found->second / target_seconds,
                found->second < target_seconds ? "MET" : "MISSED");
  }
  std::map<std::string, double> seconds_;
};

}  // namespace
}  // namespace tessarine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tessarine::TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
