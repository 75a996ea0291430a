/*
 * Turns a vault on disk into a graph with a position per node, then settles and keeps that layout.
 * load_vault_graph scans the vault and builds the graph. It then either starts from the cached
 * layout, flagging new nodes as unsettled, or lays everything out from scratch.
 * settle_vault_layout moves only the flagged nodes, and keep_layout writes the cache only once
 * none are left unsettled.
 */
#include "brain/graph/vault_graph.hpp"

#include <algorithm>

#include "brain/graph/layout_cache.hpp"
#include "brain/vault/scanner.hpp"

namespace tessarine::brain {

Result<VaultGraph> load_vault_graph(const std::filesystem::path& vault,
                                    const std::optional<std::filesystem::path>& layout_cache) {
  auto scan = TRY(scan_vault(vault));
  VaultGraph out;
  out.graph = build_graph(scan);
  const auto kept = layout_cache ? read_layout_cache(*layout_cache) : std::nullopt;
  const auto start = kept ? kept_points(out.graph, *kept) : std::vector<std::optional<Point3>>{};
  if (kept && mostly_kept(start)) {
    out.points = place_beside_kept(start, out.graph.edges);
    // unsettled stays empty when every node was kept, which settle_vault_layout and keep_layout
    // read as already settled.
    const bool any_new = std::any_of(start.begin(), start.end(), [](const auto& p) { return !p; });
    if (any_new) {
      out.unsettled.resize(start.size());
      for (std::size_t i = 0; i < start.size(); ++i) out.unsettled[i] = !start[i];
    }
    // A size difference counts as a change too: 100 kept ids for 99 nodes means a node was
    // removed, so the cache is written again.
    out.layout_changed = any_new || kept->size() != out.graph.nodes.size();
  } else {
    out.points = layout_graph(out.graph.nodes.size(), out.graph.edges);
    out.layout_changed = true;
  }
  out.problems = std::move(scan.problems);
  return out;
}

bool settle_vault_layout(VaultGraph& loaded, std::stop_token stop) {
  if (loaded.unsettled.empty()) return true;
  // On a stop, unsettled is left as it was, so keep_layout will not write this layout.
  if (!settle_moving(loaded.points, loaded.unsettled, loaded.graph.edges, {}, std::move(stop))) {
    return false;
  }
  loaded.unsettled.clear();
  return true;
}

Result<void> keep_layout(const VaultGraph& loaded, const std::filesystem::path& layout_cache) {
  if (!loaded.layout_changed || !loaded.unsettled.empty()) return {};
  return write_layout_cache(layout_cache, loaded.graph, loaded.points);
}

}  // namespace tessarine::brain
