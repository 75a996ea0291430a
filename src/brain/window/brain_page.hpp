// What Cerebrine's page talks to: the vault's graph as the page last got it,
// the page's commands, and the thread that follows the vault and the note
// open in Obsidian. Free of GTK so it can be checked without a display.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "brain/graph/graph.hpp"
#include "brain/graph/vault_graph.hpp"
#include "bridge/bridge.hpp"

namespace tessarine::brain {

// One load of the vault as the page gets it.
struct GraphSnapshot {
  // Counts up from 1 with every load, so the page can drop an answer that an
  // event has already overtaken.
  std::uint64_t revision = 0;
  // The graph document as JSON text, with "revision" and "problems" in
  // front; empty when the load failed. Kept as text: a large vault's
  // document is the largest thing the page receives.
  std::string document;
  // The sentence when the vault couldn't be read at all.
  std::string failure;
  // What a click may open: every note and attachment, by id.
  std::unordered_map<std::string, NodeKind> kinds;

  bool holds_note(const std::string& id) const;
};

// The latest snapshot, shared by the page's commands and the thread that
// reloads the graph.
class GraphHolder {
 public:
  // Turns one load into the next snapshot; `notes` are sentences the page
  // shows beside the graph's own problems (a vault that can't be watched).
  std::shared_ptr<const GraphSnapshot> publish(const Result<VaultGraph>& loaded,
                                               const std::vector<std::string>& notes = {});
  // Waits for the first load.
  std::shared_ptr<const GraphSnapshot> current() const;
  // Null until the first load.
  std::shared_ptr<const GraphSnapshot> latest() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable loaded_;
  std::shared_ptr<const GraphSnapshot> snapshot_;
  std::uint64_t revision_ = 0;
};

// The page's payload for a snapshot as JSON text: the document, or
// {"revision", "failure"}.
std::string snapshot_payload(const GraphSnapshot& snapshot);

// Hands an address to the application registered for its scheme.
using UrlOpener = std::function<Result<void>(const std::string& address)>;

// The platform's opener program (xdg-open on Linux), started without waiting.
UrlOpener platform_url_opener();

// The folder's own name, as Obsidian names a vault ("/a/My Vault/" gives
// "My Vault").
std::string vault_folder_name(const std::filesystem::path& vault);

// obsidian://open?vault={name}&file={id}, both percent-encoded.
std::string obsidian_open_address(std::string_view vault_name, std::string_view file);

// Where the page's commands look and what they may do.
struct PageSetup {
  std::filesystem::path vault;
  std::string vault_name;  // Obsidian's name for the vault
  UrlOpener opener;
  // The engine-data folder, for the files kept per vault; none (no home
  // folder) keeps nothing.
  std::optional<std::filesystem::path> data_folder;
};

// The page's commands:
//  - `graph` {}: the current document, waiting for the first load;
//  - `open_note` {id}: hands Obsidian's address for a note or an attachment
//    of the graph to the opener; nothing else is ever opened;
//  - `view_settings` {}: the object the page last saved for this vault, or
//    null;
//  - `save_view_settings` {settings: object}: keeps it, answering true;
//  - `active_note` {}: the id of the note open in Obsidian now, or null when
//    that isn't a note of the graph.
std::vector<CommandSpec> brain_page_commands(std::shared_ptr<GraphHolder> holder, PageSetup setup);

// The id of the note open in Obsidian when it is a note of `snapshot`.
std::optional<std::string> active_note(const std::filesystem::path& vault,
                                       const GraphSnapshot& snapshot);

// Where the follower's events go: a name and its payload as JSON text.
using GraphEventSink = std::function<void(std::string_view name, std::string payload)>;

// How the vault is loaded: where its layout is kept between runs (none:
// laid out from scratch every time).
struct FollowOptions {
  std::optional<std::filesystem::path> layout_cache;
};

// Loads the graph once, then until stopped: reloads it whenever the vault
// changes on disk and sends "graph-changed" with the new payload. With a
// layout cache, each load is published first as the kept picture and, when
// it had new nodes, again once they settled (another "graph-changed"); the
// settled layout is kept for the next run. Sends
// "obsidian-active" {"id"} whenever the note open in Obsidian becomes
// another note of the graph.
std::jthread follow_vault(std::filesystem::path vault, std::shared_ptr<GraphHolder> holder,
                          GraphEventSink events, FollowOptions options = {});

// Fails with one sentence naming the vault when it is missing or not a folder.
Result<void> check_vault_folder(const std::filesystem::path& vault);

}  // namespace tessarine::brain
