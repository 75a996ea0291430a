// What Cerebrine's page talks to: the vault's graph as the page last got it,
// the page's two commands, and the thread that follows the vault on disk.
// Free of GTK so it can be checked without a display.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "brain/graph.hpp"
#include "brain/vault_graph.hpp"
#include "bridge/bridge.hpp"

namespace tessarine::brain {

// One load of the vault as the page gets it.
struct GraphSnapshot {
  // Counts up from 1 with every load, so the page can drop an answer that an
  // event has already overtaken.
  std::uint64_t revision = 0;
  // The graph document with "revision" and "problems" in front; empty when
  // the load failed.
  Json document;
  // The sentence when the vault couldn't be read at all.
  std::string failure;
  // What a click may open: every note and attachment, by id.
  std::unordered_map<std::string, NodeKind> kinds;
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

// The page's payload for a snapshot: the document, or {"revision", "failure"}.
Json snapshot_payload(const GraphSnapshot& snapshot);

// Hands an address to the application registered for its scheme.
using UrlOpener = std::function<Result<void>(const std::string& address)>;

// The platform's opener program (xdg-open on Linux), started without waiting.
UrlOpener platform_url_opener();

// The folder's own name, as Obsidian names a vault ("/a/My Vault/" gives
// "My Vault").
std::string vault_folder_name(const std::filesystem::path& vault);

// obsidian://open?vault={name}&file={id}, both percent-encoded.
std::string obsidian_open_address(std::string_view vault_name, std::string_view file);

// The page's commands: `graph` (the current document, waiting for the first
// load) and `open_note` {id} (hands Obsidian's address for a note or an
// attachment of the graph to the opener; nothing else is ever opened).
std::vector<CommandSpec> brain_page_commands(std::shared_ptr<GraphHolder> holder,
                                             std::string vault_name, UrlOpener opener);

// Where a graph event goes: its name and payload.
using GraphEventSink = std::function<void(std::string_view name, const Json& payload)>;

// Loads the graph once, then reloads it whenever the vault changes on disk
// and sends "graph-changed" with the new payload, until stopped.
std::jthread follow_vault(std::filesystem::path vault, std::shared_ptr<GraphHolder> holder,
                          GraphEventSink events);

// Fails with one sentence naming the vault when it is missing or not a folder.
Result<void> check_vault_folder(const std::filesystem::path& vault);

}  // namespace tessarine::brain
