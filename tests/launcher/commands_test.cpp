// The launcher's command table: its names, argument keys, types and modes,
// and real commands refusing bad arguments before they touch anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "launcher/commands.hpp"
#include "support/bridge_calls.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

using testing::Answers;
using testing::DecodeCase;
using testing::error_of;
using testing::QueuedRunner;

// The launcher's own table: the names, argument keys in order, their types
// and the modes that the page and the hosts rely on.
TEST(LauncherCommands, TableHasTheTwelveCommands) {
  // One expected command: its name, its argument keys paired with their types in the order the
  // table declares them, and whether it runs in sync or async mode.
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, ArgType>> args;
    Mode mode;
  };
  const std::vector<Row> expected = {
      {"get_state", {}, Mode::sync},
      {"list_vaults", {}, Mode::sync},
      {"inspect_folder", {{"path", ArgType::string}}, Mode::sync},
      {"create_sample_vault", {}, Mode::sync},
      {"launch_obsidian", {}, Mode::sync},
      {"install_plugin", {{"vaultPath", ArgType::string}}, Mode::async},
      {"check_updates", {}, Mode::async},
      {"open_brain", {}, Mode::async},
      {"canvas_status", {}, Mode::sync},
      {"save_canvas",
       {{"canvasUrl", ArgType::string},
        {"token", ArgType::string},
        {"termFolder", ArgType::string}},
       Mode::sync},
      {"sync_canvas", {}, Mode::async},
      {"schedule_canvas", {{"on", ArgType::boolean}}, Mode::async},
  };
  // The table is built over a shared read-only Context. The loop compares by index, so the order
  // of commands is tested as well as their presence.
  const auto commands = launcher_commands(std::make_shared<const Context>(testing::test_context()));
  ASSERT_EQ(commands.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // SCOPED_TRACE tags any failure inside this pass with the command's name.
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(commands[i].name, expected[i].name);
    EXPECT_EQ(commands[i].mode, expected[i].mode);
    ASSERT_EQ(commands[i].args.size(), expected[i].args.size());
    for (std::size_t k = 0; k < expected[i].args.size(); ++k) {
      EXPECT_EQ(commands[i].args[k].key, expected[i].args[k].first);
      EXPECT_EQ(commands[i].args[k].type, expected[i].args[k].second);
    }
    // Each entry must also carry a body; an empty one converts to false.
    EXPECT_TRUE(static_cast<bool>(commands[i].body));
  }
}

class LauncherBridge : public testing::HomeTest {
 protected:
  // Lists every path under the home folder, recursively; an empty list shows that nothing was
  // created.
  std::vector<std::string> files_under_home() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      found.push_back(entry.path().string());
    }
    return found;
  }
};

// Argument faults stop a real command before it touches anything.
TEST_F(LauncherBridge, BadArgumentsChangeNothingOnDisk) {
  // Each case pairs a command and its raw arguments with the exact decode error expected. The
  // faults are a snake_case key where vaultPath is required, a string where a boolean goes, null
  // where a string goes, and a missing first key while a later key is present.
  const std::vector<DecodeCase> cases = {
      {"install_plugin",
       {{"vault_path", home.path().string()}},
       "command install_plugin missing required key vaultPath"},
      {"schedule_canvas",
       {{"on", "yes"}},
       "invalid args `on` for command `schedule_canvas`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"inspect_folder",
       {{"path", nullptr}},
       "invalid args `path` for command `inspect_folder`: invalid type: null, expected a string"},
      {"save_canvas", {{"token", "secret"}}, "command save_canvas missing required key canvasUrl"},
  };
  // The bridge hands its work to the queue's runner, and run_all drains that work so async
  // commands have replied before the answer is read.
  QueuedRunner queue;
  const Bridge bridge(launcher_commands(std::make_shared<const Context>(testing::test_context())),
                      queue.runner());
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.command);
    Answers answers;
    bridge.call(c.command, c.args, answers.reply());
    queue.run_all();
    EXPECT_EQ(error_of(answers.only()), c.message);
  }
  // This is checked once all cases have run: none of them, not even install_plugin aimed at the
  // home folder itself, left a file or folder behind.
  EXPECT_EQ(files_under_home(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tessarine
