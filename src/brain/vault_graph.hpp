// A vault from disk to a laid-out graph: the one call the engine's commands
// and the page's data come from.
#pragma once

#include <filesystem>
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
};

// Fails with one sentence naming the vault when it is missing, not a folder
// or unreadable; unreadable notes inside it are problems, not failures.
Result<VaultGraph> load_vault_graph(const std::filesystem::path& vault);

}  // namespace tessarine::brain
