// The command bridge: a fixed table of named commands, argument decoding with
// the bridge's own sentences, and synchronous or asynchronous dispatch. It
// knows nothing of what a command does or which host called it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tessarine {

enum class ArgType { string, boolean };
enum class Mode { sync, async };

struct ArgSpec {
  std::string key;
  ArgType type;
};

// Receives the arguments object, every listed key present with its type.
using CommandBody = std::function<Result<Json>(const Json& args)>;
// The same, answering with compact JSON text the command wrote itself: for a
// document too large to build as a value only to write it out again.
using TextCommandBody = std::function<Result<std::string>(const Json& args)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  Mode mode = Mode::sync;
  CommandBody body;
  // Used instead of `body` when set.
  TextCommandBody text_body = {};
};

// The single answer to a call: compact JSON text, or the failure sentence.
// Asynchronous calls answer from their worker thread; the host moves the
// answer to wherever it must go.
using Reply = std::function<void(Result<std::string> answer)>;

// Starts a task that must run concurrently with every other task.
using TaskRunner = std::function<void(std::function<void()> task)>;

// A thread of its own per task, so one waiting call never delays another.
TaskRunner thread_per_task();

class Bridge {
 public:
  Bridge(std::vector<CommandSpec> commands, TaskRunner runner);

  // Answers exactly once through `reply`: at once for unknown names and
  // synchronous commands, from a task for asynchronous ones.
  void call(std::string_view name, const Json& args, Reply reply) const;

  const std::vector<CommandSpec>& commands() const { return commands_; }

 private:
  std::vector<CommandSpec> commands_;
  TaskRunner runner_;
};

// The bridge's own check of the arguments; the failure sentence when one is off.
Result<void> decode_args(const CommandSpec& command, const Json& args);

}  // namespace tessarine
