/*
 * Scans a vault, builds its graph and lays it out, starting from the positions kept in a layout
 * cache when one can be read; keep_layout writes the layout back only when layout_changed is set.
 */
#include "brain/vault_graph.hpp"

#include <algorithm>

#include "brain/layout_cache.hpp"
#include "brain/scanner.hpp"

namespace tessarine::brain {

Result<VaultGraph> load_vault_graph(const std::filesystem::path& vault,
                                    const std::optional<std::filesystem::path>& layout_cache) {
  auto scan = TRY(scan_vault(vault));
  VaultGraph out;
  out.graph = build_graph(scan);
  const auto kept = layout_cache ? read_layout_cache(*layout_cache) : std::nullopt;
  if (kept) {
    const auto start = kept_points(out.graph, *kept);
    out.points = layout_graph_from(start, out.graph.edges);
    // Marked changed when the cache held a different number of nodes or any node found no kept
    // position.
    out.layout_changed = kept->size() != out.graph.nodes.size() ||
                         std::any_of(start.begin(), start.end(), [](const auto& p) { return !p; });
  } else {
    out.points = layout_graph(out.graph.nodes.size(), out.graph.edges);
    out.layout_changed = true;
  }
  out.problems = std::move(scan.problems);
  return out;
}

Result<void> keep_layout(const VaultGraph& loaded, const std::filesystem::path& layout_cache) {
  if (!loaded.layout_changed) return {};
  return write_layout_cache(layout_cache, loaded.graph, loaded.points);
}

}  // namespace tessarine::brain
