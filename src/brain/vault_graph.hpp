// A vault from disk to a laid-out graph: the one call the engine's commands
// and the page's data come from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "brain/graph.hpp"
#include "brain/layout.hpp"

namespace tessarine::brain {

struct VaultGraph {
  Graph graph;
  std::vector<Point3> points;         // one per node
  std::vector<std::string> problems;  // files that couldn't be read, one sentence each
  // False only when every node stood where the layout cache kept it, and
  // the cache holds no others: then there is nothing new to keep.
  bool layout_changed = true;
};

// Fails with one sentence naming the vault when it is missing, not a folder
// or unreadable; unreadable notes inside it are problems, not failures.
// With a `layout_cache` file, the layout starts from the positions kept
// there (see layout_graph_from); a missing or damaged cache is no cache.
Result<VaultGraph> load_vault_graph(
    const std::filesystem::path& vault,
    const std::optional<std::filesystem::path>& layout_cache = std::nullopt);

// Keeps the settled layout in `layout_cache` for the next load, unless it is
// what the cache holds already.
Result<void> keep_layout(const VaultGraph& loaded, const std::filesystem::path& layout_cache);

}  // namespace tessarine::brain
