// The engine run as a student's computer runs it: its own HOME, the fake
// school's CA through SSL_CERT_FILE, settings in canvas_config.json, and the
// vault and log read back afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_canvas.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeCanvas;
using testing::FakeCourse;
using testing::read_text;
using testing::write_text;

struct EngineRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the engine with the arguments, standard streams to files, and waits.
EngineRun run_engine(const fs::path& scratch, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {TESSARINE_ENGINE_EXE};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const fs::path out = scratch / "engine.out";
  const fs::path err = scratch / "engine.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EngineRun run;
  if (spawned != 0) return run;
  int status = 0;
  waitpid(child, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

std::string last_line(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  const auto newline = rest.rfind('\n');
  return std::string(newline == std::string_view::npos ? rest : rest.substr(newline + 1));
}

// Every regular file under the folder, by path relative to it, with its bytes.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = read_text(entry.path());
    }
  }
  return files;
}

[[maybe_unused]] std::map<std::string, fs::file_time_type> times(const fs::path& folder) {
  std::map<std::string, fs::file_time_type> result;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      result[fs::relative(entry.path(), folder).string()] = entry.last_write_time();
  }
  return result;
}

class CanvasEngineTest : public testing::HomeTest {
 protected:
  CanvasEngineTest() {
    canvas.courses = testing::small_school();
    write_text(home.path() / "ca.pem", canvas.root_pem());
    const char* old = std::getenv("SSL_CERT_FILE");
    if (old != nullptr) old_cert_file_ = old;
    ::setenv("SSL_CERT_FILE", (home.path() / "ca.pem").c_str(), 1);
    testing::make_folder(vault());
    configure({{"canvas_url", canvas.base() + "/"},
               {"token", FakeCanvas::kToken},
               {"vault", vault().string()},
               {"term_folder", "School/Fall"}});
  }
  ~CanvasEngineTest() override {
    if (old_cert_file_) {
      ::setenv("SSL_CERT_FILE", old_cert_file_->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }

  fs::path vault() const { return home.path() / "Vault"; }
  fs::path classes() const { return vault() / "School" / "Fall"; }
  fs::path biology() const { return classes() / "Biology 101"; }
  fs::path history() const { return classes() / "History Rome & Greece"; }
  fs::path engine_data() const { return home.settings_folder() / "engine-data"; }
  std::string log() const { return read_text(engine_data() / "canvas_sync.log"); }

  void configure(const nlohmann::json& settings) {
    write_text(engine_data() / "canvas_config.json", settings.dump(2));
  }

  EngineRun sync() {
    EngineRun run = run_engine(home.path(), {"canvas", "--quiet"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    return run;
  }

  FakeCourse& course(long long id) {
    for (auto& course : canvas.courses) {
      if (course.id == id) return course;
    }
    throw std::logic_error("no such course");
  }

  FakeCanvas canvas;

 private:
  std::optional<std::string> old_cert_file_;
};

TEST_F(CanvasEngineTest, FirstSyncLaysOutTheClasses) {
  const EngineRun run = sync();
  EXPECT_EQ(run.exit_code, 0) << log();
  EXPECT_EQ(last_line(log()),
            "Synced 2 classes: 8 pages and 8 files new or changed, 131 due dates.");
  for (const auto& [path, text] : tree(classes())) {
    std::printf("==== %s (%zu)\n%s\n", path.c_str(), text.size(),
                text.size() < 1500 ? text.c_str() : "(long)");
  }
  std::printf("%s\n", log().c_str());
}

}  // namespace
}  // namespace tessarine
