// A vault from disk to a laid-out graph: the one call the engine's commands
// and the page's data come from.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "brain/graph/graph.hpp"
#include "brain/graph/layout.hpp"

namespace tessarine::brain {

struct VaultGraph {
  Graph graph;
  std::vector<Point3> points;         // one per node
  std::vector<std::string> problems;  // files that couldn't be read, one sentence each
  // False only when every node stood where the layout cache kept it, and
  // the cache holds no others: then there is nothing new to keep.
  bool layout_changed = true;
  // The nodes new since the kept layout, placed beside their kept
  // neighbours for the first picture but not settled yet; empty once
  // settled (see settle_vault_layout).
  std::vector<bool> unsettled;
};

// Fails with one sentence naming the vault when it is missing, not a folder
// or unreadable; unreadable notes inside it are problems, not failures.
// Without a `layout_cache` the layout is settled from scratch, the same for
// the same vault. With one that holds most of the graph, the result is the
// picture to show at once: kept nodes where they were, new ones beside
// their neighbours and flagged unsettled. A missing or damaged cache is no
// cache; one holding less than half the graph is laid out from scratch.
Result<VaultGraph> load_vault_graph(
    const std::filesystem::path& vault,
    const std::optional<std::filesystem::path>& layout_cache = std::nullopt);

// Moves the unsettled nodes into their places, the others staying where
// they are. False when `stop` was requested first: the layout then stays
// unsettled.
bool settle_vault_layout(VaultGraph& loaded, std::stop_token stop = {});

// Keeps the settled layout in `layout_cache` for the next load, unless it is
// what the cache holds already; an unsettled one is never kept.
Result<void> keep_layout(const VaultGraph& loaded, const std::filesystem::path& layout_cache);

}  // namespace tessarine::brain
