#include "brain/vault_graph.hpp"

#include "brain/scanner.hpp"

namespace tessarine::brain {

Result<VaultGraph> load_vault_graph(const std::filesystem::path& vault) {
  auto scan = TRY(scan_vault(vault));
  VaultGraph out;
  out.graph = build_graph(scan);
  out.points = layout_graph(out.graph.nodes.size(), out.graph.edges);
  out.problems = std::move(scan.problems);
  return out;
}

}  // namespace tessarine::brain
