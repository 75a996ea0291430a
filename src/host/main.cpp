// tessarine-bridge: the command bridge over JSON lines, for tests and tools.
// Requests come one per line on stdin; answers and events go one per line to
// stdout, each written whole.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "bridge/bridge.hpp"
#include "host/options.hpp"
#include "host/task_threads.hpp"
#include "launcher/carried.hpp"
#include "launcher/commands.hpp"

namespace tessarine {
namespace {

// Lines come from the main thread and from workers; each goes out whole.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* channel) : channel_(channel) {}

  void write(std::string_view line) {
    std::scoped_lock guard(lock_);
    std::fwrite(line.data(), 1, line.size(), channel_);
    std::fputc('\n', channel_);
    std::fflush(channel_);
  }

 private:
  std::mutex lock_;
  std::FILE* channel_;
};

// Programs the commands start (the engine, the URL opener) inherit standard
// output. Answers go out on a private copy of it that children don't get,
// and standard output itself becomes standard error, so nothing a child
// prints can land between two answer lines.
std::FILE* take_answer_channel() {
  std::fflush(stdout);
  const int channel = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (channel < 0) return nullptr;
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(channel);
    return nullptr;
  }
  return ::fdopen(channel, "w");
}

std::string answer_line(const Json& id, const Result<std::string>& answer) {
  if (answer) return R"({"id":)" + to_compact_json(id) + R"(,"ok":)" + *answer + "}";
  Json line = Json::object();
  line["id"] = id;
  line["err"] = answer.error().message;
  return to_compact_json(line);
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void handle_line(const Bridge& bridge, LineWriter& out, std::string_view line) {
  const std::optional<Json> request = parse_json(line);
  if (!request) {
    out.write(answer_line(nullptr, fail("The request isn't valid JSON.")));
    return;
  }
  if (!request->is_object()) {
    out.write(answer_line(nullptr, fail("The request isn't a JSON object.")));
    return;
  }
  const Json id = request->contains("id") ? request->at("id") : Json(nullptr);
  const auto cmd = request->find("cmd");
  if (cmd == request->end() || !cmd->is_string()) {
    out.write(answer_line(id, fail("The request has no \"cmd\" string.")));
    return;
  }
  const Json args = request->contains("args") ? request->at("args") : Json::object();
  bridge.call(cmd->get_ref<const std::string&>(), args,
              [&out, id](Result<std::string> answer) { out.write(answer_line(id, answer)); });
}

int run(std::span<const char* const> arguments) {
  const auto options = parse_host_options(arguments);
  if (!options) {
    std::cerr << options.error() << '\n';
    return 2;
  }

  std::FILE* channel = take_answer_channel();
  if (channel == nullptr) {
    std::cerr << "tessarine-bridge couldn't set up its answer channel.\n";
    return 2;
  }
  LineWriter out(channel);
  auto emit = [&out](std::string_view name, const Json& payload) {
    Json event = Json::object();
    event["event"] = name;
    event["payload"] = payload;
    out.write(to_compact_json(event));
  };
  const auto replaced = load_replacements(*options);
  if (!replaced) {
    std::cerr << replaced.error().message << '\n';
    return 2;
  }
  Context context = product_context(emit);
  apply_replacements(context, *replaced);

  TaskThreads tasks;
  {
    const Bridge bridge(launcher_commands(std::make_shared<const Context>(std::move(context))),
                        tasks.runner());
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!is_blank(line)) handle_line(bridge, out, line);
    }
    // Every call is answered before the host goes.
    tasks.join_all();
  }
  return 0;
}

}  // namespace
}  // namespace tessarine

int main(int argc, char** argv) {
  return tessarine::run(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
