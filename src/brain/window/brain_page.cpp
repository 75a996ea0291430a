#include "brain/window/brain_page.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "base/platform.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "brain/graph/graph_json.hpp"
#include "brain/vault/vault_files.hpp"
#include "brain/window/obsidian_workspace.hpp"
#include "brain/window/view_settings.hpp"
#include "brain/window/watcher.hpp"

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
  std::string leading = "\"revision\":" + std::to_string(revision) + ",\"problems\":[";
  bool first = true;
  for (const auto* list : {&loaded->problems, &notes}) {
    for (const auto& problem : *list) {
      if (!first) leading += ',';
      first = false;
      append_json_string(leading, problem);
    }
  }
  leading += ']';
  snapshot.document = graph_json(loaded->graph, loaded->points, leading);
  for (const auto& node : loaded->graph.nodes) {
    // A name that isn't UTF-8 reaches the page changed, so it comes back as
    // no id of the graph: Obsidian couldn't open it either.
    if (node.kind != NodeKind::ghost && is_valid_utf8(node.id)) {
      snapshot.kinds.emplace(node.id, node.kind);
    }
  }
  return snapshot;
}

Result<std::string> graph_command(const GraphHolder& holder) {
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
    revision = ++revision_;
  }
  // Built outside the lock: a large vault's document takes a moment.
  auto snapshot = std::make_shared<const GraphSnapshot>(make_snapshot(revision, loaded, notes));
  {
    std::lock_guard lock(mutex_);
    if (!snapshot_ || snapshot_->revision < revision) snapshot_ = snapshot;
  }
  loaded_.notify_all();
  return snapshot;
}

std::shared_ptr<const GraphSnapshot> GraphHolder::current() const {
  std::unique_lock lock(mutex_);
  loaded_.wait(lock, [&] { return snapshot_ != nullptr; });
  return snapshot_;
}

std::shared_ptr<const GraphSnapshot> GraphHolder::latest() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

bool GraphSnapshot::holds_note(const std::string& id) const {
  const auto found = kinds.find(id);
  return found != kinds.end() && found->second == NodeKind::note;
}

std::string snapshot_payload(const GraphSnapshot& snapshot) {
  if (!snapshot.failure.empty()) {
    std::string payload = "{\"revision\":" + std::to_string(snapshot.revision) + ",\"failure\":";
    append_json_string(payload, snapshot.failure);
    payload += '}';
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
  return "obsidian://open?vault=" + percent_encode(vault_name) + "&file=" + percent_encode(file);
}

std::optional<std::string> active_note(const std::filesystem::path& vault,
                                       const GraphSnapshot& snapshot) {
  auto file = read_open_file(vault);
  if (!file || !snapshot.holds_note(*file)) return std::nullopt;
  return file;
}

std::vector<CommandSpec> brain_page_commands(std::shared_ptr<GraphHolder> holder, PageSetup setup) {
  const auto settings_file =
      setup.data_folder
          ? std::optional(per_vault_file(*setup.data_folder, "brain-view", setup.vault, ".json"))
          : std::nullopt;
  std::vector<CommandSpec> commands;
  // Waits for the first load, so it runs off the window's thread.
  commands.push_back(CommandSpec{
      .name = "graph",
      .args = {},
      .mode = Mode::async,
      .body = {},
      .text_body = [holder](const Json&) { return graph_command(*holder); },
  });
  commands.push_back(CommandSpec{
      .name = "open_note",
      .args = {{"id", ArgType::string}},
      .mode = Mode::async,
      .body =
          [holder, vault_name = setup.vault_name, opener = setup.opener](const Json& args) {
            return open_note_command(*holder, vault_name, opener, args.at("id").get<std::string>());
          },
  });
  commands.push_back(CommandSpec{
      .name = "view_settings",
      .args = {},
      .mode = Mode::async,
      .body = [settings_file](const Json&) -> Result<Json> {
        if (!settings_file) return Json(nullptr);
        return read_view_settings(*settings_file);
      },
  });
  commands.push_back(CommandSpec{
      .name = "save_view_settings",
      .args = {},
      .mode = Mode::async,
      .body = [settings_file](const Json& args) -> Result<Json> {
        const auto settings = args.is_object() ? args.find("settings") : args.end();
        if (settings == args.end()) {
          return fail("command save_view_settings missing required key settings");
        }
        if (!settings_file) {
          return fail("Couldn't keep the view settings: there is no home folder to keep them in.");
        }
        TRY(save_view_settings(*settings_file, *settings));
        return Json(true);
      },
  });
  commands.push_back(CommandSpec{
      .name = "active_note",
      .args = {},
      .mode = Mode::async,
      .body = [holder, vault = setup.vault](const Json&) -> Result<Json> {
        const auto snapshot = holder->current();
        const auto id = active_note(vault, *snapshot);
        return id ? Json(*id) : Json(nullptr);
      },
  });
  return commands;
}

std::jthread follow_vault(std::filesystem::path vault, std::shared_ptr<GraphHolder> holder,
                          GraphEventSink events, FollowOptions options) {
  return std::jthread([vault = std::move(vault), holder = std::move(holder),
                       events = std::move(events),
                       options = std::move(options)](std::stop_token stop) {
    // Watching starts before the first scan, so no change slips between them.
    auto watcher = watch_vault(vault);
    std::vector<std::string> notes;
    if (!watcher) {
      notes.push_back(watcher.error().message +
                      " Changes on disk will show when Cerebrine is opened again.");
    }
    // Publishes a load (sending it as "graph-changed" when `announce`); a
    // picture from the kept layout goes out at once, and again once its new
    // nodes have settled.
    const auto load = [&](bool announce) {
      auto loaded = load_vault_graph(vault, options.layout_cache);
      auto snapshot = holder->publish(loaded, notes);
      if (announce) events("graph-changed", snapshot_payload(*snapshot));
      if (!loaded) return snapshot;
      if (!loaded->unsettled.empty()) {
        if (!settle_vault_layout(*loaded, stop)) return snapshot;
        snapshot = holder->publish(loaded, notes);
        events("graph-changed", snapshot_payload(*snapshot));
      }
      // After the page has its picture: keeping it is for the next run.
      if (options.layout_cache) (void)keep_layout(*loaded, *options.layout_cache);
      return snapshot;
    };
    // Only a change of the open note is news; the page asks for the first.
    // Read before the page can have the graph, so that a note opened from
    // then on is always a change the watcher sees.
    auto open = read_open_file(vault);
    auto snapshot = load(false);
    if (!watcher) return;
    if (open && !snapshot->holds_note(*open)) open.reset();
    while (!stop.stop_requested()) {
      const auto changes = (*watcher)->wait_for_change(kStopCheck);
      if (!changes) continue;
      if (stop.stop_requested()) break;
      if (changes.notes) snapshot = load(true);
      // Looked at after a reload too: a note made and opened at once is a
      // note of the graph only now.
      auto now_open = active_note(vault, *snapshot);
      if (now_open && now_open != open) {
        std::string payload = "{\"id\":";
        append_json_string(payload, *now_open);
        payload += '}';
        events("obsidian-active", std::move(payload));
      }
      if (now_open) open = std::move(now_open);
    }
  });
}

Result<void> check_vault_folder(const std::filesystem::path& vault) {
  std::error_code error;
  const auto status = std::filesystem::status(vault, error);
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
