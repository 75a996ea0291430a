/*
 * Bridge looks up a command by exact name in a table of CommandSpec entries, decodes the arguments
 * against that entry's ArgSpec list, runs the body, and sends the result or a failure sentence to
 * a reply callback. Sync commands decode, run and answer before call returns. Async commands hand
 * one task to the TaskRunner, and that task does both the decoding and the body. Most tests queue
 * tasks in QueuedRunner until run_all and collect replies in Answers. They compare each reply as
 * text through error_of, where a success reads "ok: " plus compact JSON; others run on real
 * threads through thread_per_task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "support/bridge_calls.hpp"

namespace tessarine {
namespace {

using namespace std::chrono_literals;
using testing::Answers;
using testing::DecodeCase;
using testing::error_of;
using testing::QueuedRunner;

// A table shaped like the launcher's, with bodies that record their calls.
struct FakeTable {
  // The counter is shared through a pointer, so every body built by command() adds to one count
  // even after the specs are copied into a Bridge.
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

  // Builds a spec whose body ignores its arguments, counts the run and returns the given result,
  // which defaults to JSON null.
  CommandSpec command(std::string name, std::vector<ArgSpec> args, Mode mode,
                      Result<Json> result = Json(nullptr)) {
    return {std::move(name), std::move(args), mode, [runs = runs, result](const Json&) {
              ++*runs;
              return result;
            }};
  }

  // Six commands cover sync and async modes with no argument, one argument, or three in a fixed
  // order, of string and boolean type.
  std::vector<CommandSpec> commands() {
    return {
        command("get_state", {}, Mode::sync, Json{{"vaultPath", nullptr}}),
        command("inspect_folder", {{"path", ArgType::string}}, Mode::sync),
        command("install_plugin", {{"vaultPath", ArgType::string}}, Mode::async),
        command("save_canvas",
                {{"canvasUrl", ArgType::string},
                 {"token", ArgType::string},
                 {"termFolder", ArgType::string}},
                Mode::sync),
        command("schedule_canvas", {{"on", ArgType::boolean}}, Mode::async, Json("done")),
        command("check_updates", {}, Mode::async),
    };
  }
};

// Lookup compares the whole name byte for byte, so case, surrounding spaces, a newline, another
// separator or an empty name all miss. A miss is answered at once with the name as given, no task
// is queued and no body runs.
TEST(Bridge, NamesMustMatchExactly) {
  for (const std::string name : {"get_State", "GET_STATE", "get_state ", " get_state", "getState",
                                 "get-state", "", "get_state\n", "nope"}) {
    SCOPED_TRACE(name);
    FakeTable table;
    QueuedRunner queue;
    Answers answers;
    Bridge(table.commands(), queue.runner()).call(name, Json::object(), answers.reply());
    EXPECT_EQ(error_of(answers.only()), "Command " + name + " not found");
    EXPECT_TRUE(queue.tasks.empty());
    EXPECT_EQ(*table.runs, 0);
  }
}

// The missing-key sentence covers a key absent from an object and arguments that are not an object
// at all (null, an array, a string). A present key of the wrong type gets a sentence naming the
// JSON type. Scalars also show their value, and a string is quoted with its escapes.
TEST(Bridge, ArgumentFailuresUseTheBridgeSentences) {
  const std::vector<DecodeCase> cases = {
      {"install_plugin", Json::object(), "command install_plugin missing required key vaultPath"},
      {"install_plugin",
       {{"vault_path", "/v"}},
       "command install_plugin missing required key vaultPath"},
      {"install_plugin",
       {{"VaultPath", "/v"}},
       "command install_plugin missing required key vaultPath"},
      {"install_plugin", nullptr, "command install_plugin missing required key vaultPath"},
      {"install_plugin", Json::array({"/v"}),
       "command install_plugin missing required key vaultPath"},
      {"install_plugin", "/v", "command install_plugin missing required key vaultPath"},
      {"inspect_folder",
       {{"path", nullptr}},
       "invalid args `path` for command `inspect_folder`: invalid type: null, expected a string"},
      {"inspect_folder",
       {{"path", 5}},
       "invalid args `path` for command `inspect_folder`: invalid type: integer `5`, expected a "
       "string"},
      {"inspect_folder",
       {{"path", -12}},
       "invalid args `path` for command `inspect_folder`: invalid type: integer `-12`, expected a "
       "string"},
      {"inspect_folder",
       {{"path", 1.5}},
       "invalid args `path` for command `inspect_folder`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"inspect_folder",
       {{"path", true}},
       "invalid args `path` for command `inspect_folder`: invalid type: boolean `true`, expected "
       "a string"},
      {"inspect_folder",
       {{"path", Json::array({"/v"})}},
       "invalid args `path` for command `inspect_folder`: invalid type: array, expected a string"},
      {"inspect_folder",
       {{"path", {{"p", "/v"}}}},
       "invalid args `path` for command `inspect_folder`: invalid type: object, expected a string"},
      {"schedule_canvas",
       {{"on", "yes"}},
       "invalid args `on` for command `schedule_canvas`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"schedule_canvas",
       {{"on", "say \"hi\"\n"}},
       "invalid args `on` for command `schedule_canvas`: invalid type: string \"say "
       "\\\"hi\\\"\\n\", "
       "expected a boolean"},
      {"schedule_canvas",
       {{"on", 1}},
       "invalid args `on` for command `schedule_canvas`: invalid type: integer `1`, expected a "
       "boolean"},
      {"schedule_canvas",
       {{"on", nullptr}},
       "invalid args `on` for command `schedule_canvas`: invalid type: null, expected a boolean"},
      // The first failing argument decides, in the table's order.
      {"save_canvas", {{"token", "t"}}, "command save_canvas missing required key canvasUrl"},
      {"save_canvas",
       {{"termFolder", 3}, {"canvasUrl", 7}},
       "invalid args `canvasUrl` for command `save_canvas`: invalid type: integer `7`, expected a "
       "string"},
      {"save_canvas",
       {{"canvasUrl", "u"}, {"termFolder", 3}},
       "command save_canvas missing required key token"},
      {"save_canvas",
       {{"canvasUrl", "u"}, {"token", "t"}, {"termFolder", false}},
       "invalid args `termFolder` for command `save_canvas`: invalid type: boolean `false`, "
       "expected a string"},
      {"save_canvas", nullptr, "command save_canvas missing required key canvasUrl"},
  };
  // In {termFolder: 3, canvasUrl: 7}, canvasUrl is checked first because it comes first in the
  // table, so its type error wins. In {canvasUrl, termFolder: 3}, the missing token is reported
  // before termFolder's type.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    FakeTable table;
    QueuedRunner queue;
    Answers answers;
    Bridge(table.commands(), queue.runner()).call(c.command, c.args, answers.reply());
    // run_all lets async cases such as install_plugin do their decoding on the worker before the
    // answer is checked.
    queue.run_all();
    EXPECT_EQ(error_of(answers.only()), c.message);
    EXPECT_EQ(*table.runs, 0) << "the body ran despite bad arguments";
  }
}

// Decoding only checks the declared keys. The body receives the whole argument object, extra
// member included, and an empty string still counts as a string.
TEST(Bridge, WellFormedArgumentsReachTheBodyWithExtrasIgnored) {
  Json seen;
  const std::vector<CommandSpec> commands = {
      {"save_canvas",
       {{"canvasUrl", ArgType::string},
        {"token", ArgType::string},
        {"termFolder", ArgType::string}},
       Mode::sync,
       [&seen](const Json& args) -> Result<Json> {
         seen = args;
         return Json(nullptr);
       }},
  };
  const Json args = {{"extra", {1, 2}}, {"termFolder", ""}, {"canvasUrl", "u"}, {"token", "t"}};
  Answers answers;
  // As a sync command it has answered by the time call returns, so only() can be read without
  // waiting.
  Bridge(commands, thread_per_task()).call("save_canvas", args, answers.reply());
  EXPECT_EQ(error_of(answers.only()), "ok: null");
  EXPECT_EQ(seen, args);
}

// With no declared arguments nothing is checked, so null, an array, text or a number all reach the
// body, which runs once each time.
TEST(Bridge, CommandsWithoutArgumentsTakeAnything) {
  for (const Json& args : {Json::object(), Json{{"unexpected", true}}, Json(nullptr),
                           Json::array({1}), Json("text"), Json(3)}) {
    SCOPED_TRACE(args.dump());
    FakeTable table;
    QueuedRunner queue;
    Answers answers;
    Bridge(table.commands(), queue.runner()).call("get_state", args, answers.reply());
    EXPECT_EQ(error_of(answers.only()), R"(ok: {"vaultPath":null})");
    EXPECT_EQ(*table.runs, 1);
  }
}

// Members come out in insertion order at every level, not sorted, and with no spaces. The é is
// written as is and quotes are escaped.
TEST(Bridge, ResultsAreCompactAndKeepMemberOrder) {
  Json value = Json::object();
  value["zeta"] = "z";
  value["alpha"] = Json::array({1, "two", nullptr, false});
  value["mid"] = {{"b", 1}, {"a", "é \"q\""}};
  const std::vector<CommandSpec> commands = {
      {"answer", {}, Mode::sync, [value](const Json&) -> Result<Json> { return value; }},
      {"nothing", {}, Mode::sync, [](const Json&) -> Result<Json> { return Json(nullptr); }},
      {"text", {}, Mode::sync, [](const Json&) -> Result<Json> { return Json(""); }},
  };
  const Bridge bridge(commands, thread_per_task());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"answer", R"({"zeta":"z","alpha":[1,"two",null,false],"mid":{"b":1,"a":"é \"q\""}})"},
      {"nothing", "null"},
      {"text", R"("")"},
  };
  for (const auto& [name, text] : expected) {
    Answers answers;
    bridge.call(name, Json::object(), answers.reply());
    EXPECT_EQ(error_of(answers.only()), "ok: " + text) << name;
  }
}

// The body's own failure sentence reaches the reply unchanged in both modes, with no prefix added.
TEST(Bridge, BodyFailureIsPassedOnUnchanged) {
  const std::string sentence = "Couldn't write /v/x: Permission denied";
  for (const Mode mode : {Mode::sync, Mode::async}) {
    FakeTable table;
    QueuedRunner queue;
    Answers answers;
    Bridge({table.command("c", {}, mode, fail(sentence))}, queue.runner())
        .call("c", Json::object(), answers.reply());
    queue.run_all();
    EXPECT_EQ(error_of(answers.only()), sentence);
  }
}

// The answer is already there and the queue is empty, so this sync command was not sent to the
// runner.
TEST(Bridge, SyncCommandsAnswerBeforeCallReturns) {
  FakeTable table;
  QueuedRunner queue;
  Answers answers;
  Bridge(table.commands(), queue.runner())
      .call("inspect_folder", {{"path", "/v"}}, answers.reply());
  EXPECT_EQ(answers.count(), 1u);
  EXPECT_TRUE(queue.tasks.empty());
}

// Both calls are queued, the badly typed one included. After run_all the good call answers with
// its result and the bad one with a type error. The body runs once, for the good call only.
TEST(Bridge, AsyncCommandsDecodeAndRunOnTheWorker) {
  FakeTable table;
  QueuedRunner queue;
  Answers good;
  Answers bad;
  const Bridge bridge(table.commands(), queue.runner());
  bridge.call("schedule_canvas", {{"on", true}}, good.reply());
  bridge.call("schedule_canvas", {{"on", "yes"}}, bad.reply());

  // Nothing is answered or run on the calling thread, not even the decoding.
  EXPECT_EQ(good.count(), 0u);
  EXPECT_EQ(bad.count(), 0u);
  EXPECT_EQ(*table.runs, 0);
  ASSERT_EQ(queue.tasks.size(), 2u);

  queue.run_all();
  EXPECT_EQ(error_of(good.only()), R"(ok: "done")");
  EXPECT_EQ(error_of(bad.only()).rfind("invalid args `on` for command `schedule_canvas`", 0), 0u);
  EXPECT_EQ(*table.runs, 1);
}

// The task runs after the Bridge is destroyed and must still answer, so it cannot rely on the
// Bridge object staying alive.
TEST(Bridge, AsyncTaskOutlivesTheBridge) {
  FakeTable table;
  QueuedRunner queue;
  Answers answers;
  {
    const Bridge bridge(table.commands(), queue.runner());
    bridge.call("install_plugin", {{"vaultPath", "/v"}}, answers.reply());
  }
  queue.run_all();
  EXPECT_EQ(error_of(answers.only()), "ok: null");
}

// Three kinds of throw are covered: std::bad_alloc, an ordinary std::exception and a value that is
// no exception at all. Each must become one failure whose message starts with the command name.
TEST(Bridge, ThrowingBodyStillAnswersOnce) {
  const std::vector<std::function<Result<Json>(const Json&)>> bodies = {
      [](const Json&) -> Result<Json> { throw std::bad_alloc(); },
      [](const Json&) -> Result<Json> { throw std::runtime_error("boom"); },
      [](const Json&) -> Result<Json> { throw 42; },
  };
  for (const Mode mode : {Mode::sync, Mode::async}) {
    for (const auto& body : bodies) {
      Answers answers;
      Bridge({{"c", {}, mode, body}}, thread_per_task()).call("c", Json::object(), answers.reply());
      ASSERT_TRUE(answers.wait_for(1));
      std::this_thread::sleep_for(20ms);  // room for a wrong second answer
      const auto answer = answers.only();
      ASSERT_FALSE(answer.has_value());
      // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
      EXPECT_EQ(answer.error().message.rfind("Command c failed unexpectedly", 0), 0u)
          << answer.error().message;
    }
  }
}

// The runner throws before running the task, so call itself answers with a sentence starting
// "Couldn't start command", and the body never runs.
TEST(Bridge, RunnerThatCannotStartAnswersWithAFailure) {
  FakeTable table;
  Answers answers;
  const TaskRunner broken = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Bridge(table.commands(), broken).call("check_updates", Json::object(), answers.reply());
  const auto answer = answers.only();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message.rfind("Couldn't start command check_updates: ", 0), 0u);
  EXPECT_EQ(*table.runs, 0);
}

// The task has already answered when the runner throws, so the late exception must not add a start
// failure. The single answer is the body's result.
TEST(Bridge, RunnerThatRunsTheTaskAndThenThrowsStillAnswersOnce) {
  FakeTable table;
  Answers answers;
  const TaskRunner odd = [](std::function<void()> task) {
    task();
    throw std::runtime_error("late");
  };
  Bridge(table.commands(), odd).call("check_updates", Json::object(), answers.reply());
  EXPECT_EQ(error_of(answers.only()), "ok: null");
}

// sync_canvas blocks until release is set. Meanwhile get_state answers inline and check_updates
// answers on its own thread, so async tasks must not wait on one another.
TEST(Bridge, WaitingAsyncCallDoesNotDelayOthers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const std::vector<CommandSpec> commands = {
      {"sync_canvas",
       {},
       Mode::async,
       [released](const Json&) -> Result<Json> {
         released.wait();
         return Json("slow");
       }},
      {"check_updates", {}, Mode::async, [](const Json&) -> Result<Json> { return Json("quick"); }},
      {"get_state", {}, Mode::sync, [](const Json&) -> Result<Json> { return Json("state"); }},
  };
  const Bridge bridge(commands, thread_per_task());
  Answers slow;
  Answers quick;
  Answers state;
  bridge.call("sync_canvas", Json::object(), slow.reply());
  bridge.call("get_state", Json::object(), state.reply());
  bridge.call("check_updates", Json::object(), quick.reply());

  EXPECT_EQ(error_of(state.only()), R"(ok: "state")");
  ASSERT_TRUE(quick.wait_for(1));
  EXPECT_EQ(error_of(quick.only()), R"(ok: "quick")");
  EXPECT_EQ(slow.count(), 0u);

  // Setting the promise lets the blocked body return, and its answer arrives last.
  release.set_value();
  ASSERT_TRUE(slow.wait_for(1));
  EXPECT_EQ(error_of(slow.only()), R"(ok: "slow")");
}

// Sixty-four async calls run on their own threads. Each reply must carry its own n and arrive
// once, and the run count must equal the number of calls.
TEST(Bridge, ManyConcurrentCallsEachAnsweredOnce) {
  std::atomic<int> runs = 0;
  const std::vector<CommandSpec> commands = {
      {"work",
       {{"n", ArgType::string}},
       Mode::async,
       [&runs](const Json& args) -> Result<Json> {
         ++runs;
         return args.at("n");
       }},
  };
  const Bridge bridge(commands, thread_per_task());
  constexpr int kCalls = 64;
  std::vector<Answers> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    bridge.call("work", {{"n", std::to_string(i)}}, answers[i].reply());
  }
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(answers[i].wait_for(1));
  }
  // The pause gives any duplicate answer time to arrive before only() is read.
  std::this_thread::sleep_for(20ms);
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(error_of(answers[i].only()), "ok: \"" + std::to_string(i) + "\"");
  }
  EXPECT_EQ(runs, kCalls);
}

}  // namespace
}  // namespace tessarine
