#include "bridge/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/json.hpp"

namespace tessarine {

namespace {

std::string_view expected_text(ArgType type) {
  switch (type) {
    case ArgType::string:
      return "a string";
    case ArgType::boolean:
      return "a boolean";
  }
  return "a value";
}

bool has_type(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::string:
      return value.is_string();
    case ArgType::boolean:
      return value.is_boolean();
  }
  return false;
}

// What was found, in the words a reader of the sentence expects: the JSON
// kind, and the value itself where it is short enough to be a scalar.
std::string found_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      return "string " + to_compact_json(value);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + to_compact_json(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + to_compact_json(value) + "`";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

// Runs the body to one answer. A throwing body is a bug; it must still end
// in exactly one answer rather than take the process down.
Result<std::string> decode_and_run(const CommandSpec& command, const Json& args) {
  try {
    if (auto decoded = decode_args(command, args); !decoded) {
      return std::unexpected(std::move(decoded.error()));
    }
    if (command.text_body) return command.text_body(args);
    Result<Json> value = command.body(args);
    if (!value) return std::unexpected(std::move(value.error()));
    return to_compact_json(*value);
  } catch (const std::exception& error) {
    return fail("Command " + command.name + " failed unexpectedly: " + error.what());
  } catch (...) {
    return fail("Command " + command.name + " failed unexpectedly.");
  }
}

// Lets the first answer through and drops any later one, so a runner that
// fails after starting a task can't make a call answer twice.
Reply answer_once(Reply reply) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, reply = std::move(reply)](Result<std::string> answer) {
    if (!answered->exchange(true)) reply(std::move(answer));
  };
}

}  // namespace

Result<void> decode_args(const CommandSpec& command, const Json& args) {
  for (const ArgSpec& arg : command.args) {
    if (!args.is_object() || !args.contains(arg.key)) {
      return fail("command " + command.name + " missing required key " + arg.key);
    }
    const Json& value = args.at(arg.key);
    if (!has_type(value, arg.type)) {
      return fail("invalid args `" + arg.key + "` for command `" + command.name +
                  "`: invalid type: " + found_text(value) + ", expected " +
                  std::string(expected_text(arg.type)));
    }
  }
  return {};
}

TaskRunner thread_per_task() {
  return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

Bridge::Bridge(std::vector<CommandSpec> commands, TaskRunner runner)
    : commands_(std::move(commands)), runner_(std::move(runner)) {}

void Bridge::call(std::string_view name, const Json& args, Reply reply) const {
  const auto found = std::ranges::find(commands_, name, &CommandSpec::name);
  if (found == commands_.end()) {
    reply(fail("Command " + std::string(name) + " not found"));
    return;
  }
  const CommandSpec& command = *found;
  if (command.mode == Mode::sync) {
    reply(decode_and_run(command, args));
    return;
  }

  // Arguments are decoded on the worker too; the caller is free at once. The
  // task holds its own copy of the entry, so it may outlive the bridge.
  Reply once = answer_once(std::move(reply));
  try {
    runner_([command, args, once] { once(decode_and_run(command, args)); });
  } catch (const std::exception& error) {
    once(fail("Couldn't start command " + command.name + ": " + error.what()));
  }
}

}  // namespace tessarine
