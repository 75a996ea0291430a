// The headless host seen from outside: the built executable, a temporary
// HOME, JSON lines in and out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace tessarine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One run of tessarine-bridge with pipes on all three standard streams. The
// child inherits the environment, so HOME is the test's temporary one.
class Host {
 public:
  explicit Host(std::vector<std::string> options = {}) {
    ::signal(SIGPIPE, SIG_IGN);  // a host that quit early must not kill the test
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words = {TESSARINE_BRIDGE_EXE};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, TESSARINE_BRIDGE_EXE, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    if (spawned != 0) {
      ADD_FAILURE() << "couldn't start " << TESSARINE_BRIDGE_EXE;
      pid_ = -1;
    }
  }

  ~Host() {
    close_input();
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
    ::close(stderr_);
  }

  void send(std::string_view line) {
    std::string text(line);
    text += '\n';
    send_raw(text);
  }

  void send_raw(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(stdin_, text.data(), text.size());
      if (n <= 0) {
        ADD_FAILURE() << "couldn't write to the host";
        return;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void close_input() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The next whole line on stdout, or nothing when the host closes it or the
  // time runs out.
  std::optional<std::string> line(std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string found = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return found;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd watch{stdout_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  Json json_line() {
    const auto text = line();
    if (!text) {
      ADD_FAILURE() << "no line from the host";
      return nullptr;
    }
    auto parsed = parse_json(*text);
    if (!parsed) {
      ADD_FAILURE() << "not JSON: " << *text;
      return nullptr;
    }
    return *parsed;
  }

  // Lines until stdout closes.
  std::vector<std::string> rest() {
    std::vector<std::string> lines;
    while (auto next = line()) lines.push_back(*next);
    return lines;
  }

  std::optional<int> wait_exit(std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (!exit_code_ && pid_ > 0 && Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    return exit_code_;
  }

  std::string error_text() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(stderr_, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string pending_;
  std::optional<int> exit_code_;
};

// Sends each request, closes stdin, and gathers everything the host said.
std::vector<Json> exchange(const std::vector<std::string>& requests,
                           std::vector<std::string> options = {}) {
  Host host(std::move(options));
  for (const std::string& request : requests) host.send(request);
  host.close_input();
  std::vector<Json> answers;
  for (const std::string& text : host.rest()) {
    auto parsed = parse_json(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    if (parsed) answers.push_back(*parsed);
  }
  EXPECT_EQ(host.wait_exit(), 0);
  return answers;
}

std::string carried_plugin_version() {
  const std::string manifest =
      testing::read_text(std::string(TESSARINE_SOURCE_DIR) + "/payload/plugin/manifest.json");
  return parse_json(manifest).value_or(Json::object()).value("version", "");
}

class HostTest : public testing::HomeTest {};

TEST_F(HostTest, GetStateOnAFreshHome) {
  const auto answers = exchange({R"({"id": 1, "cmd": "get_state"})"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(to_compact_json(answers[0]),
            R"({"id":1,"ok":{"vaultPath":null,"vaultName":null,"pluginVersion":")" +
                carried_plugin_version() + R"(","apiBase":"https://api.tessarine.app"}})");
}

TEST_F(HostTest, ApiBaseOptionReplacesTheDefaults) {
  const auto answers = exchange({R"({"id": 1, "cmd": "get_state", "args": {}})"},
                                {"--api-base", "https://127.0.0.1:8443"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["ok"]["apiBase"], "https://127.0.0.1:8443");
}

TEST_F(HostTest, ListVaultsReadsTheRegistry) {
  const auto vault = testing::make_folder(home.path() / "Notes");
  testing::write_text(home.registry_file(), R"({"vaults": {"abcdef0123456789": {"path": ")" +
                                                vault.string() + R"(", "ts": 1, "open": true}}})");
  const auto answers = exchange({R"({"id": "v", "cmd": "list_vaults"})"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["id"], "v");
  const Json expected = Json::array({Json{{"name", "Notes"},
                                          {"path", vault.string()},
                                          {"open", true},
                                          {"registered", true},
                                          {"pluginInstalled", false}}});
  EXPECT_EQ(answers[0]["ok"], expected);
}

TEST_F(HostTest, InstallSendsItsProgressBeforeItsAnswer) {
  const auto vault = testing::make_folder(home.path() / "My Vault");
  const auto answers = exchange({R"({"id": 7, "cmd": "install_plugin", "args": {"vaultPath": ")" +
                                 vault.string() + R"("}})"});

  std::vector<int> percents;
  for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
    EXPECT_EQ(answers[i]["event"], "install-progress") << answers[i];
    EXPECT_TRUE(answers[i]["payload"]["label"].is_string());
    percents.push_back(answers[i]["payload"]["percent"].get<int>());
  }
  EXPECT_EQ(percents, (std::vector<int>{5, 15, 30, 45, 60, 90, 100}));
  ASSERT_FALSE(answers.empty());
  const Json& last = answers.back();
  EXPECT_EQ(last["id"], 7);
  ASSERT_TRUE(last.contains("ok")) << last;
  EXPECT_EQ(last["ok"]["vaultName"], "My Vault");
  EXPECT_EQ(last["ok"]["pluginDir"], (vault / ".obsidian/plugins/tessarine").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(vault / ".obsidian/plugins/tessarine/main.js"));
}

TEST_F(HostTest, RequestsThatAreNotCallsGetAnError) {
  struct Case {
    std::string request;
    Json id;
  };
  const std::vector<Case> cases = {
      {"not json", nullptr},
      {R"({"id": 1, "cmd": "get_state")", nullptr},
      {R"([1, "get_state"])", nullptr},
      {R"("get_state")", nullptr},
      {R"({"id": 2})", 2},
      {R"({"id": 3, "cmd": 5})", 3},
      {R"({"id": "x", "cmd": null})", "x"},
      {R"({"cmd": ["get_state"]})", nullptr},
  };
  std::vector<std::string> requests;
  for (const Case& c : cases) requests.push_back(c.request);
  const auto answers = exchange(requests);
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].request);
    EXPECT_EQ(answers[i]["id"], cases[i].id);
    ASSERT_TRUE(answers[i]["err"].is_string());
    const std::string sentence = answers[i]["err"];
    EXPECT_FALSE(sentence.empty());
    EXPECT_EQ(sentence.back(), '.');
    EXPECT_FALSE(answers[i].contains("ok"));
  }
}

TEST_F(HostTest, BridgeFailuresAndIdsPassThrough) {
  const auto answers = exchange({
      R"({"id": {"n": [1, 2]}, "cmd": "getState"})",
      R"({"id": null, "cmd": "install_plugin", "args": {"vault_path": "/v"}})",
      R"({"id": 3.5, "cmd": "schedule_canvas", "args": {"on": "yes"}})",
      R"({"cmd": "inspect_folder", "args": {"path": null}})",
      R"({"id": "é", "cmd": "get_state", "args": null})",
  });
  ASSERT_EQ(answers.size(), 5u);
  // Asynchronous failures may overtake or trail the others; match by id.
  auto by_id = [&answers](const Json& id) {
    for (const Json& answer : answers) {
      if (answer["id"] == id) return answer;
    }
    return Json(nullptr);
  };
  EXPECT_EQ(by_id(Json{{"n", {1, 2}}})["err"], "Command getState not found");
  EXPECT_EQ(by_id(3.5)["err"],
            "invalid args `on` for command `schedule_canvas`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_TRUE(by_id("é")["ok"].is_object());
  std::vector<std::string> null_errors;
  for (const Json& answer : answers) {
    if (answer["id"].is_null()) null_errors.push_back(answer["err"]);
  }
  std::sort(null_errors.begin(), null_errors.end());
  EXPECT_EQ(null_errors,
            (std::vector<std::string>{
                "command install_plugin missing required key vaultPath",
                "invalid args `path` for command `inspect_folder`: invalid type: null, expected a "
                "string"}));
}

TEST_F(HostTest, SlowAsyncCallDoesNotHoldUpALaterSyncCall) {
  const auto vault = testing::make_folder(home.path() / "v");
  Host host;
  host.send(R"({"id": "install", "cmd": "install_plugin", "args": {"vaultPath": ")" +
            vault.string() + R"("}})");
  host.send(R"({"id": "state", "cmd": "get_state"})");
  // The install pauses after each of its seven events, so it is still
  // running when the state is answered.
  bool state_answered = false;
  bool install_answered = false;
  int events_before_state = 0;
  while (!install_answered) {
    const Json line = host.json_line();
    if (line.is_null()) break;
    if (line.contains("event")) {
      if (!state_answered) ++events_before_state;
    } else if (line["id"] == "state") {
      EXPECT_FALSE(install_answered);
      state_answered = true;
    } else if (line["id"] == "install") {
      install_answered = true;
    }
  }
  EXPECT_TRUE(state_answered);
  EXPECT_TRUE(install_answered);
  EXPECT_LT(events_before_state, 7);
  host.close_input();
  EXPECT_EQ(host.rest(), std::vector<std::string>{});
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST_F(HostTest, WaitsForPendingCallsWhenInputEnds) {
  const auto vault = testing::make_folder(home.path() / "v");
  Host host;
  host.send_raw(R"({"id": 1, "cmd": "install_plugin", "args": {"vaultPath": ")" + vault.string() +
                R"("}})" + "\n" + R"({"id": 2, "cmd": "list_vaults"})");
  host.close_input();  // the last line has no line end
  const auto lines = host.rest();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(host.wait_exit(), 0);
  int answered = 0;
  for (const std::string& line : lines) answered += line.starts_with(R"({"id":)");
  EXPECT_EQ(answered, 2);
  EXPECT_TRUE(lines.back().starts_with(R"({"id":1,"ok":)")) << lines.back();
}

TEST_F(HostTest, LinesFromConcurrentCallsStayWhole) {
  constexpr int kInstalls = 4;
  std::vector<std::string> requests;
  for (int i = 0; i < kInstalls; ++i) {
    const auto vault = testing::make_folder(home.path() / ("vault " + std::to_string(i)));
    requests.push_back(R"({"id": )" + std::to_string(i) +
                       R"(, "cmd": "install_plugin", "args": {"vaultPath": ")" + vault.string() +
                       R"("}})");
  }
  const auto lines = exchange(requests);  // fails on any line that isn't JSON
  int events = 0;
  std::vector<int> ids;
  for (const Json& line : lines) {
    if (line.contains("event")) {
      ++events;
    } else {
      EXPECT_TRUE(line["ok"].is_object()) << line;
      ids.push_back(line["id"].get<int>());
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(events, kInstalls * 7);
}

// --engine replaces the carried engine and its digest: open_brain installs
// these bytes with their own marker and starts them.
TEST_F(HostTest, EngineOptionIsTheEngineThatRuns) {
  const auto vault = testing::make_folder(home.path() / "v");
  const auto record = home.path() / "engine-args";
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\n" +
                             "mv '" + record.string() + ".tmp' '" + record.string() + "'\n";
  const auto engine = home.path() / "fake-engine";
  testing::write_text(engine, script);
  const auto answers = exchange(
      {R"({"id": 1, "cmd": "install_plugin", "args": {"vaultPath": ")" + vault.string() + R"("}})"},
      {"--engine", engine.string()});
  ASSERT_TRUE(answers.back().contains("ok")) << answers.back();

  const auto opened =
      exchange({R"({"id": 2, "cmd": "open_brain"})"}, {"--engine", engine.string()});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(to_compact_json(opened[0]), R"({"id":2,"ok":null})");
  const auto installed = home.settings_folder() / "engine";
  EXPECT_EQ(testing::read_text(installed / "TessarineEngine"), script);
  EXPECT_EQ(testing::read_text(installed / "engine.sha256"), sha256_hex(script));

  const auto deadline = Clock::now() + 10s;
  while (!std::filesystem::exists(record) && Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(testing::read_text(record), "brain\n" + vault.string() + "\n");
}

// Engines inherit the host's standard output; whatever they print there must
// not land among the answer lines.
TEST_F(HostTest, WhatAnEnginePrintsNeverReachesTheAnswerChannel) {
  const auto engine = home.path() / "chatty-engine";
  testing::write_text(
      engine,
      "#!/bin/sh\necho 'engine chatter on stdout'\n"
      "mkdir -p \"$HOME/.local/share/app.tessarine.launcher/engine-data\"\n"
      "echo 'Synced 3 classes.' >> "
      "\"$HOME/.local/share/app.tessarine.launcher/engine-data/canvas_sync.log\"\n");
  Host host({"--engine", engine.string()});
  host.send(R"({"id": 1, "cmd": "sync_canvas"})");
  host.close_input();
  const std::vector<std::string> lines = host.rest();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"id":1,"ok":"Synced 3 classes."})");
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_NE(host.error_text().find("engine chatter on stdout"), std::string::npos);
}

TEST_F(HostTest, EmptyInputExitsAtOnce) {
  Host host;
  host.send("");
  host.send("   ");
  host.close_input();
  EXPECT_EQ(host.rest(), std::vector<std::string>{});
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST_F(HostTest, BadOptionsStopWithExitCodeTwo) {
  const auto missing = (home.path() / "absent.pem").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--api"},
      {"--api-base"},
      {"--api-base", "https://x", "--engine"},
      {"extra"},
      {"--ca-file", missing},
      {"--engine", missing},
      {"--engine", home.path().string()},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(options.back());
    Host host(options);
    host.close_input();
    EXPECT_EQ(host.rest(), std::vector<std::string>{});
    EXPECT_EQ(host.wait_exit(), 2);
    const std::string said = host.error_text();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one sentence on one line
  }
}

TEST_F(HostTest, ReadableOptionFilesAreAccepted) {
  const auto pem = home.path() / "roots.pem";
  testing::write_text(pem, "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
  const auto engine = home.path() / "engine";
  testing::write_text(engine, "#!/bin/sh\nexit 0\n");
  const auto answers = exchange({R"({"id": 1, "cmd": "get_state"})"},
                                {"--ca-file", pem.string(), "--engine", engine.string()});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0]["ok"].is_object());
}

// Hostile files where the launcher's readers look, each fed through the host
// as a student's launcher would meet it.
enum class Hostile { deep, nul, fifo, zero };

constexpr const char* kDefaultApiBase = "https://api.tessarine.app";

// The answer (events skipped) to one request. Nothing when none came before
// the watchdog ran out: the host hung or died (a crash ends its output).
std::optional<Json> answer_to(const std::string& request) {
  Host host;
  host.send(request);
  host.close_input();
  while (const auto text = host.line(10s)) {
    auto parsed = parse_json(*text);
    if (!parsed) {
      ADD_FAILURE() << "not JSON: " << text->substr(0, 200);
      return std::nullopt;
    }
    if (!parsed->contains("event")) return *parsed;
  }
  return std::nullopt;
}

// Puts the hostile kind of `good` at the path: nested 100,000 levels deep
// inside it (about 200 KB), followed by a NUL and more text, a FIFO, or a
// link to an endless device.
void plant(const testing::fs::path& path, const std::string& good, Hostile kind) {
  testing::fs::create_directories(path.parent_path());
  switch (kind) {
    case Hostile::deep: {
      constexpr std::size_t kLevels = 100'000;
      const std::string deep = std::string(kLevels, '[') + std::string(kLevels, ']');
      const std::string member = good.front() == '{' ? "\"deep\": " + deep : deep;
      testing::write_text(path, good.substr(0, 1) + member + ", " + good.substr(1));
      break;
    }
    case Hostile::nul:
      testing::write_text(path, good + std::string(1, '\0') + " and text after it");
      break;
    case Hostile::fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Hostile::zero:
      testing::fs::create_symlink("/dev/zero", path);
      break;
  }
}

struct HostileReader {
  std::string name;
  // Prepares the world around the file and gives its path and a good content.
  std::function<std::pair<testing::fs::path, std::string>(const testing::TempHome&)> world;
  std::function<std::string(const testing::TempHome&)> request;
  std::function<void(const Json& answer, const testing::TempHome&, Hostile)> expect;
  bool json = true;  // the file is JSON (a NUL or nesting means something)
};

std::string install_request(const testing::TempHome& home) {
  return R"({"id": 1, "cmd": "install_plugin", "args": {"vaultPath": ")" +
         (home.path() / "Vault").string() + R"("}})";
}

testing::fs::path vault_plugin(const testing::TempHome& home) {
  return home.path() / "Vault" / ".obsidian" / "plugins" / "tessarine";
}

// A cache that would count (a newer Tessarine release) if its files were read.
void plant_cache(const testing::TempHome& home) {
  const auto cache = home.settings_folder() / "plugin-cache";
  testing::write_text(cache / "main.js", "// 9.0.0");
  testing::write_text(cache / "styles.css", "/* 9.0.0 */");
  testing::write_text(cache / "manifest.json", R"({"id": "tessarine", "version": "9.0.0"})");
}

std::vector<HostileReader> hostile_readers() {
  const auto get_state = [](const testing::TempHome&) {
    return std::string(R"({"id": 1, "cmd": "get_state"})");
  };
  const auto canvas_status = [](const testing::TempHome&) {
    return std::string(R"({"id": 1, "cmd": "canvas_status"})");
  };
  const auto carried_version = [](const Json& answer, const testing::TempHome&, Hostile) {
    EXPECT_EQ(answer["ok"]["pluginVersion"], carried_plugin_version()) << answer;
  };
  return {
      {"config.json",
       [](const testing::TempHome& home) {
         return std::pair{home.settings_folder() / "config.json",
                          std::string(R"({"vaultPath": "/kept", "vaultName": "Kept"})")};
       },
       get_state,
       [](const Json& answer, const testing::TempHome&, Hostile) {
         EXPECT_TRUE(answer["ok"]["vaultPath"].is_null()) << answer;
         EXPECT_TRUE(answer["ok"]["vaultName"].is_null()) << answer;
       }},
      {"obsidian.json",
       [](const testing::TempHome& home) {
         const auto vault = testing::make_folder(home.path() / "Listed");
         return std::pair{home.registry_file(), R"({"vaults": {"a": {"path": ")" + vault.string() +
                                                    R"(", "open": true}}})"};
       },
       [](const testing::TempHome&) { return std::string(R"({"id": 1, "cmd": "list_vaults"})"); },
       [](const Json& answer, const testing::TempHome&, Hostile) {
         EXPECT_EQ(answer["ok"], Json::array()) << answer;
       }},
      {"plugin-cache/manifest.json",
       [](const testing::TempHome& home) {
         plant_cache(home);
         const auto manifest = home.settings_folder() / "plugin-cache" / "manifest.json";
         testing::fs::remove(manifest);
         return std::pair{manifest, std::string(R"({"id": "tessarine", "version": "9.0.0"})")};
       },
       get_state, carried_version},
      {"plugin-cache/main.js",
       [](const testing::TempHome& home) {
         plant_cache(home);
         const auto main_js = home.settings_folder() / "plugin-cache" / "main.js";
         testing::fs::remove(main_js);
         return std::pair{main_js, std::string("// 9.0.0")};
       },
       get_state, carried_version, false},
      {"data.json",
       [](const testing::TempHome& home) {
         return std::pair{vault_plugin(home) / "data.json",
                          std::string(R"({"theme": "dark", "apiBase": "old"})")};
       },
       install_request,
       [](const Json& answer, const testing::TempHome& home, Hostile) {
         ASSERT_TRUE(answer.contains("ok")) << answer;
         EXPECT_EQ(testing::read_text(vault_plugin(home) / "data.json"),
                   std::string("{\n  \"apiBase\": \"") + kDefaultApiBase + "\"\n}");
       }},
      {"community-plugins.json",
       [](const testing::TempHome& home) {
         return std::pair{home.path() / "Vault" / ".obsidian" / "community-plugins.json",
                          std::string(R"(["other"])")};
       },
       install_request,
       [](const Json& answer, const testing::TempHome& home, Hostile kind) {
         const auto file = home.path() / "Vault" / ".obsidian" / "community-plugins.json";
         if (kind == Hostile::fifo || kind == Hostile::zero) {
           EXPECT_EQ(answer["err"], "Couldn't read " + file.string() + ": Operation not supported");
           return;
         }
         // An unusual file is left alone, with the warning.
         ASSERT_TRUE(answer.contains("ok")) << answer;
         EXPECT_TRUE(answer["ok"]["warning"].is_string()) << answer;
         EXPECT_TRUE(
             testing::read_text(file).starts_with(kind == Hostile::nul ? "[\"other\"]" : "[[[["));
       }},
      {"canvas_config.json",
       [](const testing::TempHome& home) {
         return std::pair{
             home.settings_folder() / "engine-data" / "canvas_config.json",
             std::string(R"({"canvas_url": "https://school.instructure.com", "token": "t", )"
                         R"("term_folder": "Fall"})")};
       },
       canvas_status,
       [](const Json& answer, const testing::TempHome&, Hostile) {
         EXPECT_EQ(answer["ok"]["canvasUrl"], "") << answer;
         EXPECT_EQ(answer["ok"]["hasToken"], false) << answer;
         EXPECT_EQ(answer["ok"]["termFolder"], "School") << answer;
       }},
      {"canvas_sync.log",
       [](const testing::TempHome& home) {
         return std::pair{home.settings_folder() / "engine-data" / "canvas_sync.log",
                          std::string("Synced 3 classes.\n")};
       },
       canvas_status,
       [](const Json& answer, const testing::TempHome&, Hostile) {
         EXPECT_EQ(answer["ok"]["lastLine"], "") << answer;
       },
       false},
  };
}

void feed_hostile_files(const std::vector<Hostile>& kinds) {
  for (const Hostile kind : kinds) {
    for (const HostileReader& reader : hostile_readers()) {
      if (!reader.json && (kind == Hostile::deep || kind == Hostile::nul)) continue;
      SCOPED_TRACE(reader.name + " kind " + std::to_string(static_cast<int>(kind)));
      testing::TempHome home;  // a fresh HOME per case; the host inherits it
      testing::make_folder(home.path() / "Vault");
      const auto [path, good] = reader.world(home);
      plant(path, good, kind);
      const auto answer = answer_to(reader.request(home));
      ASSERT_TRUE(answer.has_value()) << "no answer: the host hung or crashed";
      reader.expect(*answer, home, kind);
    }
  }
}

// Deep nesting used to overflow the stack when the value was copied or
// destroyed; now it is that reader's malformed case.
TEST(HostileFiles, DeeplyNestedFilesAreMalformedNotACrash) {
  feed_hostile_files({Hostile::deep});
}

// Text after a NUL used to be ignored, so a file with trailing garbage read as
// valid (and community-plugins.json was rewritten).
TEST(HostileFiles, ANulByteMakesTheFileMalformed) {
  feed_hostile_files({Hostile::nul});
}

// A FIFO where a file belongs used to block for ever, and a link to /dev/zero
// was read until memory ran out; each is now answered at once as unreadable.
TEST(HostileFiles, FifosAndDevicesAreUnreadableAndAnsweredAtOnce) {
  feed_hostile_files({Hostile::fifo, Hostile::zero});
}

}  // namespace
}  // namespace tessarine
