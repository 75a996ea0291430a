/*
 * Keeps the vault's graph as a shared, revision-numbered snapshot and serves it to the page.
 * follow_vault's thread starts a watcher, loads the vault and publishes through GraphHolder, then
 * reloads and publishes on every change, sending each new payload as a "graph-changed" event. The
 * page's commands read the holder: graph_command blocks in current() until the first publish, and
 * open_note_command opens only ids found in the snapshot's kinds map. A published snapshot is
 * const, so readers keep their shared_ptr without holding the lock.
 */
#include "brain/brain_page.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "base/platform.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "brain/graph_json.hpp"
#include "brain/watcher.hpp"

namespace tessarine::brain {

namespace {

// How long the follower waits for a change before it looks at its stop flag.
constexpr std::chrono::milliseconds kStopCheck{200};

GraphSnapshot make_snapshot(std::uint64_t revision, const Result<VaultGraph>& loaded,
                            const std::vector<std::string>& notes) {
  GraphSnapshot snapshot;
  snapshot.revision = revision;
  if (!loaded) {
    snapshot.failure = loaded.error().message;
    return snapshot;
  }
  // Parsing with no callback and exceptions off yields a discarded value instead of throwing, so
  // unreadable graph output becomes a failure sentence.
  const Json graph = Json::parse(graph_json(loaded->graph, loaded->points), nullptr, false);
  if (graph.is_discarded() || !graph.is_object()) {
    snapshot.failure = "Couldn't read the vault's graph.";
    return snapshot;
  }
  Json problems = Json::array();
  for (const auto& problem : loaded->problems) problems.push_back(problem);
  for (const auto& note : notes) problems.push_back(note);
  // Json keeps insertion order, so revision and problems are set first to lead the document, ahead
  // of the graph's own members.
  snapshot.document = Json::object();
  snapshot.document["revision"] = revision;
  snapshot.document["problems"] = std::move(problems);
  for (const auto& [key, value] : graph.items()) snapshot.document[key] = value;
  for (const auto& node : loaded->graph.nodes) {
    // Ghost nodes are left out of kinds, so open_note refuses their ids.
    if (node.kind != NodeKind::ghost) snapshot.kinds.emplace(node.id, node.kind);
  }
  return snapshot;
}

Result<Json> graph_command(const GraphHolder& holder) {
  const auto snapshot = holder.current();
  if (!snapshot->failure.empty()) return fail(snapshot->failure);
  return snapshot->document;
}

Result<Json> open_note_command(const GraphHolder& holder, const std::string& vault_name,
                               const UrlOpener& opener, const std::string& id) {
  const auto snapshot = holder.current();
  // Only what the graph holds may be opened: the id is never trusted as a path.
  const auto found = snapshot->kinds.find(id);
  if (found == snapshot->kinds.end()) {
    return fail("\"" + id +
                "\" isn't a note or attachment of this vault, so there is nothing to open.");
  }
  TRY(opener(obsidian_open_address(vault_name, id)));
  return Json(nullptr);
}

}  // namespace

std::shared_ptr<const GraphSnapshot> GraphHolder::publish(const Result<VaultGraph>& loaded,
                                                          const std::vector<std::string>& notes) {
  std::uint64_t revision = 0;
  {
    std::lock_guard lock(mutex_);
    // Revisions are handed out under the lock in call order, before any build starts.
    revision = ++revision_;
  }
  // Built outside the lock: a large vault's document takes a moment.
  auto snapshot = std::make_shared<const GraphSnapshot>(make_snapshot(revision, loaded, notes));
  {
    std::lock_guard lock(mutex_);
    // Two publishes may finish their builds out of order; the revision test keeps an older one
    // from replacing a newer snapshot. With 4 stored, a late 3 is dropped. The caller still gets
    // its own snapshot back either way.
    if (!snapshot_ || snapshot_->revision < revision) snapshot_ = snapshot;
  }
  loaded_.notify_all();
  return snapshot;
}

std::shared_ptr<const GraphSnapshot> GraphHolder::current() const {
  std::unique_lock lock(mutex_);
  // Blocks for as long as nothing has been published; publish's notify_all ends the wait.
  loaded_.wait(lock, [&] { return snapshot_ != nullptr; });
  return snapshot_;
}

std::shared_ptr<const GraphSnapshot> GraphHolder::latest() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

Json snapshot_payload(const GraphSnapshot& snapshot) {
  if (!snapshot.failure.empty()) {
    Json payload = Json::object();
    payload["revision"] = snapshot.revision;
    payload["failure"] = snapshot.failure;
    return payload;
  }
  return snapshot.document;
}

UrlOpener platform_url_opener() {
  return [](const std::string& address) -> Result<void> {
    const auto started = spawn_detached(std::string(current_platform().url_opener), {address});
    if (!started) return fail("Couldn't open Obsidian: " + started.error().message() + ".");
    return {};
  };
}

std::string vault_folder_name(const std::filesystem::path& vault) {
  std::filesystem::path path = std::filesystem::absolute(vault).lexically_normal();
  // "/a/Vault/" normalises to "/a/Vault/", whose last part is empty.
  if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();
  return path.filename().string();
}

std::string obsidian_open_address(std::string_view vault_name, std::string_view file) {
  // percent_encode also encodes '/', so an id "Notes/a b.md" is sent as Notes%2Fa%20b.md.
  return "obsidian://open?vault=" + percent_encode(vault_name) + "&file=" + percent_encode(file);
}

std::vector<CommandSpec> brain_page_commands(std::shared_ptr<GraphHolder> holder,
                                             std::string vault_name, UrlOpener opener) {
  std::vector<CommandSpec> commands;
  // Waits for the first load, so it runs off the window's thread.
  commands.push_back(CommandSpec{
      .name = "graph",
      .args = {},
      .mode = Mode::async,
      .body = [holder](const Json&) { return graph_command(*holder); },
  });
  // The vault name and opener are moved into this closure, so the function's own parameters are
  // empty afterwards.
  commands.push_back(CommandSpec{
      .name = "open_note",
      .args = {{"id", ArgType::string}},
      .mode = Mode::async,
      .body =
          [holder, vault_name = std::move(vault_name),
           opener = std::move(opener)](const Json& args) {
            return open_note_command(*holder, vault_name, opener, args.at("id").get<std::string>());
          },
  });
  return commands;
}

std::jthread follow_vault(std::filesystem::path vault, std::shared_ptr<GraphHolder> holder,
                          GraphEventSink events) {
  return std::jthread([vault = std::move(vault), holder = std::move(holder),
                       events = std::move(events)](std::stop_token stop) {
    // Watching starts before the first scan, so no change slips between them.
    auto watcher = watch_vault(vault);
    std::vector<std::string> notes;
    if (!watcher) {
      notes.push_back(watcher.error().message +
                      " Changes on disk will show when Cerebrine is opened again.");
    }
    // A watcher that failed still gets one load, with its sentence among the problems, and then
    // the thread ends.
    holder->publish(load_vault_graph(vault), notes);
    if (!watcher) return;
    while (!stop.stop_requested()) {
      // When no change arrives within kStopCheck, the loop goes back to check the stop flag.
      if (!(*watcher)->wait_for_change(kStopCheck)) continue;
      // A stop that came during the wait skips both the reload and the event.
      if (stop.stop_requested()) break;
      const auto snapshot = holder->publish(load_vault_graph(vault), notes);
      // The first load sends no event; the page gets it by calling graph.
      events("graph-changed", snapshot_payload(*snapshot));
    }
  });
}

Result<void> check_vault_folder(const std::filesystem::path& vault) {
  std::error_code error;
  const auto status = std::filesystem::status(vault, error);
  // Tested before the error code, so a missing folder gets its own sentence whether or not status
  // reported an error for it.
  if (status.type() == std::filesystem::file_type::not_found) {
    return fail("The vault folder " + vault.string() + " doesn't exist.");
  }
  if (error) {
    return fail("Couldn't open the vault folder " + vault.string() + ": " + error.message() + ".");
  }
  if (!std::filesystem::is_directory(status)) {
    return fail("The vault " + vault.string() + " isn't a folder.");
  }
  return {};
}

}  // namespace tessarine::brain
