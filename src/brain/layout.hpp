// A 3D force-directed layout, computed before the page draws: links pull
// their ends together, every node pushes every other away (approximated by
// a Barnes-Hut octree), and a weak pull to the centre keeps orphans near.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "brain/graph.hpp"

namespace tessarine::brain {

struct Point3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

struct LayoutSettings {
  // The cooling schedule comes to rest in this many steps; past 20,000 nodes
  // in proportionally fewer (at least 60), so that a huge vault opens in
  // seconds rather than minutes.
  int steps = 200;
  double theta = 1.2;         // Barnes-Hut opening ratio: coarse, yet far below what shows
  double link_distance = 30;  // rest length of a link
  double charge = -30;        // each node's push
  double gravity = 0.03;      // pull toward the origin
  unsigned threads = 0;       // 0: one per core, at most 4; never changes the result
};

// One point per node; the same graph always gives the same points, and every
// coordinate is finite.
std::vector<Point3> layout_graph(std::size_t node_count, const std::vector<Edge>& edges,
                                 const LayoutSettings& settings = {});

// The layout of a graph whose earlier layout was kept: one entry per node,
// its kept position or nothing for a node new since. Every node kept: that
// picture as it was. Most kept: new nodes placed beside their kept
// neighbours, then all refined in a few cool steps, so the picture stays
// what the student saw. Fewer than half kept: laid out from scratch.
std::vector<Point3> layout_graph_from(const std::vector<std::optional<Point3>>& kept,
                                      const std::vector<Edge>& edges,
                                      const LayoutSettings& settings = {});

}  // namespace tessarine::brain
