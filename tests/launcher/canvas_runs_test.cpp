/*
 * Tests the launcher's Canvas sync and schedule runs by carrying a fake engine, a shell script, in
 * the context and checking what sync_canvas and schedule_canvas return. Each carry_engine call
 * rewrites the script and its SHA-256, and the launcher installs it before the next run. The
 * script writes its arguments to a file, appends chosen text to the sync log, then exits with a
 * chosen code or kills itself. The outcome depends on the log's last non-blank line. A line
 * starting "PROBLEM:" fails with the trimmed rest. Otherwise exit 0 succeeds with that line. Any
 * other ending fails with that line, or with a fixed sentence when the log has none.
 */
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/digest.hpp"
#include "launcher/canvas.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// How the fake engine behaves in one run.
struct EngineRun {
  // Printed through printf '%s', so a '%' in it is not read as a format and no newline is added
  // beyond what it holds.
  std::string writes;  // appended to the sync log
  int exit_code = 0;
  // When set, exit_code is ignored and the run ends with no exit status at all.
  bool killed = false;  // ends itself with SIGKILL instead of exiting
};

// Shell-quotes bytes for a printf '%s' argument.
std::string quoted(const std::string& text) {
  // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (const char ch : text) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  return out + "'";
}

// The keyring is cleared, so these runs use no keyring.
class CanvasRunsTest : public testing::HomeTest {
 protected:
  CanvasRunsTest() { context.keyring = nullptr; }

  fs::path log_file() const { return home.settings_folder() / "engine-data" / "canvas_sync.log"; }
  fs::path arguments_file() const { return home.path() / "engine-arguments"; }

  // Carries an engine script that records its arguments, appends to the log
  // and ends as the run says.
  void carry_engine(const EngineRun& run) {
    // Arguments go one per line into arguments_file through '>', so each run overwrites the last
    // run's list. The log gets '>>', so text from earlier runs stays above this run's.
    engine =
        "#!/bin/sh\n"
        "printf '%s\\n' \"$@\" > " +
        quoted(arguments_file().string()) +
        "\n"
        "mkdir -p " +
        quoted(log_file().parent_path().string()) +
        "\n"
        "printf '%s' " +
        quoted(run.writes) + " >> " + quoted(log_file().string()) + "\n";
    // $$ is the script's own process id, so the run ends by signal as a crash would, with no exit
    // code.
    engine += run.killed ? "kill -KILL $$\n" : "exit " + std::to_string(run.exit_code) + "\n";
    context.carried.engine = engine;
    // The digest is recomputed from the new script so that it matches the engine carried in the
    // context.
    context.carried.engine_sha256 = sha256_hex(engine);
  }

  std::string engine;
  Context context = testing::test_context();
};

struct OutcomeCase {
  const char* name;
  std::string log_before;  // left by earlier runs
  EngineRun run;
  std::string expected;  // the result, or the failure's sentence
  bool succeeds;
};

TEST_F(CanvasRunsTest, OutcomeFollowsTheLastLineThenTheExitCode) {
  const OutcomeCase cases[] = {
      {"summary, exit 0", "", {"Synced 3 classes.\n", 0, false}, "Synced 3 classes.", true},
      {"nothing written, exit 0", "", {"", 0, false}, "", true},
      {"earlier summary, exit 0", "Synced yesterday.\n", {"", 0, false}, "Synced yesterday.", true},
      {"summary trimmed, exit 0", "", {"  Done.\r\n\r\n \n", 0, false}, "Done.", true},
      {"problem, exit 0",
       "",
       {"PROBLEM:  Your token expired. \n", 0, false},
       "Your token expired.",
       false},
      {"problem, exit 1",
       "",
       {"working\nPROBLEM: No classes found.\n", 1, false},
       "No classes found.",
       false},
      {"problem without space", "", {"PROBLEM:Nope\n", 0, false}, "Nope", false},
      {"bare problem prefix", "", {"PROBLEM:\n", 1, false}, "", false},
      {"earlier problem, exit 0", "PROBLEM: Stale.\n", {"", 0, false}, "Stale.", false},
      {"lower-case prefix is a summary", "", {"problem: x\n", 0, false}, "problem: x", true},
      {"prefix without colon is a summary", "", {"PROBLEM x\n", 0, false}, "PROBLEM x", true},
      {"summary, exit 3",
       "",
       {"Synced 2 of 3 classes.\n", 3, false},
       "Synced 2 of 3 classes.",
       false},
      {"nothing written, exit 3", "", {"", 3, false}, "Canvas sync stopped unexpectedly.", false},
      {"earlier summary, exit 3",
       "Synced yesterday.\n",
       {"", 3, false},
       "Synced yesterday.",
       false},
      {"only blank lines, exit 3",
       "\n \n",
       {"\r\n", 3, false},
       "Canvas sync stopped unexpectedly.",
       false},
      {"summary, killed", "", {"Synced 1 class.\n", 0, true}, "Synced 1 class.", false},
      {"nothing written, killed", "", {"", 0, true}, "Canvas sync stopped unexpectedly.", false},
      {"problem, killed", "", {"PROBLEM: Interrupted.\n", 0, true}, "Interrupted.", false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // The script appends, so the previous case's log would otherwise become this case's history.
    // log_before stands in for earlier runs.
    fs::remove(log_file());
    if (!item.log_before.empty()) write_text(log_file(), item.log_before);
    carry_engine(item.run);

    const auto outcome = sync_canvas(context);

    if (item.succeeds) {
      // Streams the error only when the assertion fails, which is the case where an error exists.
      ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
      EXPECT_EQ(*outcome, item.expected);
    } else {
      // Here the outcome holds a value only when the assertion fails, so dereferencing it is what
      // shows the unexpected success.
      ASSERT_FALSE(outcome.has_value()) << *outcome;
      EXPECT_EQ(outcome.error().message, item.expected);
    }
  }
}

TEST_F(CanvasRunsTest, EachCommandPassesItsOwnArguments) {
  carry_engine({"ok\n", 0, false});
  ASSERT_TRUE(sync_canvas(context).has_value());
  // arguments_file is overwritten on every run, so each check sees only the latest command's list.
  EXPECT_EQ(read_text(arguments_file()), "canvas\n--quiet\n");

  ASSERT_TRUE(schedule_canvas(context, true).has_value());
  EXPECT_EQ(read_text(arguments_file()), "canvas\n--install-task\n--quiet\n");

  ASSERT_TRUE(schedule_canvas(context, false).has_value());
  EXPECT_EQ(read_text(arguments_file()), "canvas\n--uninstall-task\n--quiet\n");
}

TEST_F(CanvasRunsTest, ScheduleFollowsTheSameOutcomeRule) {
  carry_engine({"PROBLEM: Couldn't set up the hourly sync.\n", 0, false});
  EXPECT_EQ(schedule_canvas(context, true).error().message, "Couldn't set up the hourly sync.");
  carry_engine({"", 4, false});
  // The log is removed only after the first run, so the previous "PROBLEM:" line cannot become
  // this run's last line; with an empty log and exit 4 the fixed sentence is expected.
  fs::remove(log_file());
  EXPECT_EQ(schedule_canvas(context, true).error().message, "Canvas sync stopped unexpectedly.");
}

TEST_F(CanvasRunsTest, TheEngineIsInstalledBeforeItRuns) {
  carry_engine({"ok\n", 0, false});
  ASSERT_TRUE(sync_canvas(context).has_value());
  EXPECT_EQ(read_text(home.settings_folder() / "engine" / "TessarineEngine"), engine);

  // A newer carried engine replaces the installed one before the next run.
  carry_engine({"newer\n", 0, false});
  // value_or turns a failure into an empty string, so the check reports a mismatch instead of
  // reading an error as a value.
  EXPECT_EQ(sync_canvas(context).value_or(""), "newer");
}

TEST_F(CanvasRunsTest, EngineThatCannotStart) {
  // Without an interpreter line the script can't be executed, so starting it fails with ENOEXEC,
  // and that message follows the "Couldn't start Canvas sync: " prefix.
  context.carried.engine = "no interpreter line, no machine code";
  context.carried.engine_sha256 = sha256_hex(context.carried.engine);

  const auto outcome = sync_canvas(context);

  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(
      outcome.error().message,
      "Couldn't start Canvas sync: " + std::error_code(ENOEXEC, std::generic_category()).message());
}

TEST_F(CanvasRunsTest, EngineInstallFailureIsPassedOn) {
  carry_engine({"ok\n", 0, false});
  // A file inside a folder at the engine's install path makes the install fail; the expected
  // sentence is the one the launcher passes on for that.
  write_text(home.settings_folder() / "engine" / "TessarineEngine" / "inside", "a folder");
  EXPECT_EQ(sync_canvas(context).error().message,
            "Couldn't update Cerebrine because it is still open. Close its window and try again.");
}

TEST_F(CanvasRunsTest, SettingsFolderFailureIsPassedOn) {
  carry_engine({"ok\n", 0, false});
  fs::create_directories(home.settings_folder().parent_path());
  // A plain file where the settings folder belongs makes creating that folder fail, and the error
  // names the path.
  write_text(home.settings_folder(), "a file where the settings folder belongs");
  const auto outcome = sync_canvas(context);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().message.starts_with("Couldn't create " +
                                                  home.settings_folder().string() + ": "))
      << outcome.error().message;
}

// The stand-in engine the launcher carries says plainly that it can't sync.
// The carried engine itself, with nothing saved: its own sentence reaches
// the page through the log.
TEST_F(CanvasRunsTest, CarriedEngineSaysCanvasIsNotSetUp) {
  // A fresh test context still carries its own engine, not the fake script, so this checks that
  // engine's sentence.
  const Context product = testing::test_context();
  EXPECT_EQ(sync_canvas(product).error().message,
            "Canvas isn't set up yet. Open Tessarine and save your Canvas address and token.");
}

}  // namespace
}  // namespace tessarine
