// An update check that downloads three 5 MiB files from a local HTTPS service,
// timed beside curl's command-line tool fetching the same three files from
// the same server in the same run. Prints both and their ratio (target: the
// check takes at most 1.3 times as long).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/process.hpp"
#include "launcher/bundle.hpp"
#include "launcher/service.hpp"
#include "launcher/updates.hpp"
#include "support/https_server.hpp"
#include "support/test_support.hpp"

namespace {

using namespace tessarine;
namespace support = tessarine::testing;
using Clock = std::chrono::steady_clock;

// 5'242'880 is 5 × 1024 × 1024, so each served file is exactly 5 MiB and every byte count below is
// a multiple of it.
constexpr std::size_t kFileBytes = 5'242'880;

// One HTTPS server with three files and a release document. It is built once in main and reached
// by every benchmark through the global pointer. authority is declared before server because
// server's initializer calls authority.issue_server(), and members are initialized in declaration
// order.
struct Service {
  support::TestAuthority authority;
  support::HttpsServer server{authority.issue_server()};
  // Keyed by request path. The std::map order also sets the order of the release's entries and of
  // curl's URLs.
  std::map<std::string, std::string> files;
  std::string release;
  std::string defaults;
  std::string ca_file;

  Service() {
    files["/files/main.js"] = std::string(kFileBytes, 'm');
    // A manifest of the full size that still names Tessarine 2.0.0.
    const std::string head = R"({"id": "tessarine", "version": "2.0.0", "padding": ")";
    // Sizes add up to kFileBytes exactly: head.size() + (kFileBytes - head.size() - 2) padding
    // bytes + 2 closing characters (the quote and the brace).
    files["/files/manifest.json"] = head + std::string(kFileBytes - head.size() - 2, 'p') + "\"}";
    files["/files/styles.css"] = std::string(kFileBytes, 's');
    // One catch-all route. The release path answers with release, a path found in files answers
    // with its bytes, and anything else gets 404. The lambda reads release at request time, so it
    // serves the value assigned at the end of this constructor.
    server.routes().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/api/plugin-release") {
        res.set_content(release, "application/json");
      } else if (const auto found = files.find(req.path); found != files.end()) {
        res.set_content(found->second, "application/octet-stream");
      } else {
        res.status = 404;
      }
    });
    server.start();
    Json answer = {{"version", "2.0.0"}, {"files", Json::object()}, {"sha256", Json::object()}};
    for (const auto& [at, bytes] : files) {
      // Strips the "/files/" prefix, e.g. "/files/main.js" becomes "main.js", the key used under
      // both "files" and "sha256".
      const std::string name = at.substr(std::string("/files/").size());
      answer["files"][name] = server.base() + at;
      // The digest of the exact bytes the route serves, so each download can be checked against
      // it.
      answer["sha256"][name] = sha256_hex(bytes);
    }
    release = answer.dump();
    // The defaults document that points "apiBase" at this server; BM_check_updates hands it to
    // check_updates through the context.
    defaults = R"({"apiBase": ")" + server.base() + R"("})";
  }
};

// Set by main before any benchmark runs. The vectors collect one steady-clock duration per
// iteration, apart from the library's own timing, so main can take medians after all runs.
Service* service = nullptr;
std::vector<double> check_seconds;
std::vector<double> curl_seconds;
std::vector<double> client_seconds;

void BM_check_updates(benchmark::State& state) {
  support::TempHome home;
  Context context = support::test_context();
  context.carried.defaults_json = service->defaults;
  context.http.trusted_roots_pem = service->authority.root_pem();
  for (auto _ : state) {
    state.PauseTiming();
    // Removed outside the timed part so each check starts with no stored release and downloads all
    // three files again. An iteration that stores nothing is treated as an error below.
    std::filesystem::remove_all(home.settings_folder());
    state.ResumeTiming();
    const auto start = Clock::now();
    const auto outcome = check_updates(context);
    // Pushed before the outcome is checked, so a failing iteration still adds one sample.
    check_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!outcome || !outcome->updated) {
      // A value without an update gives "no update was stored"; an error gives its own message.
      state.SkipWithError(outcome ? "no update was stored" : outcome.error().message.c_str());
      break;
    }
  }
  // For example, 10 iterations give 10 × 3 × 5'242'880 = 157'286'400 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kFileBytes));
}

// The client alone, without checks and cache writes, to tell where time goes.
void BM_service_client_only(benchmark::State& state) {
  HttpSettings http;
  http.trusted_roots_pem = service->authority.root_pem();
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const auto& [at, bytes] : service->files) {
      // A new client is built for each file and moved into service_get, so it is used for one
      // request only.
      auto client = build_service_client(http);
      if (!client) {
        state.SkipWithError(client.error().message.c_str());
        return;
      }
      auto response = service_get(std::move(*client), service->server.base() + at);
      // The body read is limited to kFileBytes, and its size must equal the served bytes.
      auto body = response ? response->read_body(kFileBytes) : std::unexpected(response.error());
      if (!body || body->size() != bytes.size()) {
        state.SkipWithError("download failed");
        return;
      }
    }
    // Only iterations in which all three downloads succeed add a sample.
    client_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kFileBytes));
}

// Storing the release: three durable atomic replacements of 5 MiB each.
void BM_write_plugin_cache(benchmark::State& state) {
  support::TempHome home;
  // The same bytes the server serves, under version 2.0.0, so the write cost matches what a check
  // stores.
  const PluginBundle bundle{"2.0.0", service->files["/files/main.js"],
                            service->files["/files/manifest.json"],
                            service->files["/files/styles.css"]};
  // Every iteration writes the same bundle into the same folder, so after the first write each one
  // replaces existing files.
  for (auto _ : state) {
    if (!write_plugin_cache(home.settings_folder(), bundle)) {
      state.SkipWithError("cache write failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kFileBytes));
}

void BM_curl_command_line(benchmark::State& state) {
  support::TempHome home;
  const auto ca_file = home.path() / "ca.pem";
  support::write_text(ca_file, service->authority.root_pem());
  // -sS silences progress but keeps error messages, --fail turns HTTP errors into a nonzero exit,
  // and --cacert trusts the test root written above.
  std::vector<std::string> args = {"-sS", "--fail", "--cacert", ca_file.string()};
  for (const auto& [at, bytes] : service->files) {
    // One -o /dev/null per URL, so a single curl process fetches all three files and discards
    // them; each timing includes starting curl.
    args.insert(args.end(), {"-o", "/dev/null", service->server.base() + at});
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto status = run_and_wait("curl", args);
    curl_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!status || status->code != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kFileBytes));
}

// Gives the upper middle value for an even count, e.g. {3, 1, 4, 2} sorts to {1, 2, 3, 4} and
// index 2 gives 3. An empty vector gives 0, which main uses to skip the ratios.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

// Real time is measured because the work runs on the server and in child processes, not only in
// this thread's CPU time. Each benchmark runs for at least 2 seconds.
BENCHMARK(BM_check_updates)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_service_client_only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_write_plugin_cache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_curl_command_line)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
  // Lives on main's stack for as long as the benchmarks run. It is built before Initialize, so the
  // server is serving before the first benchmark.
  Service local;
  service = &local;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double check = median(check_seconds);
  const double curl = median(curl_seconds);
  std::printf("check_updates, three 5 MiB files: %.1f ms (median of %zu)\n", check * 1e3,
              check_seconds.size());
  std::printf("curl command line, same three files: %.1f ms (median of %zu)\n", curl * 1e3,
              curl_seconds.size());
  // curl is 0 only when no curl sample was taken, so the ratios are skipped instead of dividing by
  // zero.
  if (curl > 0) {
    std::printf("ratio check/curl: %.2f (target: at most 1.30)\n", check / curl);
    // The check also verifies and durably stores 15 MiB; this isolates the network part.
    std::printf("downloads alone (service client): %.1f ms, ratio to curl: %.2f\n",
                median(client_seconds) * 1e3, median(client_seconds) / curl);
  }
  return 0;
}
