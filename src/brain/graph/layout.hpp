// A 3D force-directed layout, computed before the page draws: links pull
// their ends together, every node pushes every other away (approximated by
// a Barnes-Hut octree), and a weak pull to the centre keeps orphans near.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <vector>

#include "brain/graph/graph.hpp"

namespace tessarine::brain {

struct Point3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

struct LayoutSettings {
  // The cooling schedule comes to rest in this many steps; past 10,000 nodes
  // in proportionally fewer (at least 100), so that a huge vault opens in
  // seconds. It ends sooner once the nodes barely move.
  int steps = 200;
  double theta = 1.6;         // Barnes-Hut opening ratio: coarse, yet far below what shows
  double link_distance = 30;  // rest length of a link
  double charge = -30;        // each node's push
  double gravity = 0.03;      // pull toward the origin
  unsigned threads = 0;       // 0: one per core, at most 4; never changes the result
};

// One point per node; the same graph always gives the same points, and every
// coordinate is finite.
std::vector<Point3> layout_graph(std::size_t node_count, const std::vector<Edge>& edges,
                                 const LayoutSettings& settings = {});

// Whether a kept layout still holds most of a graph (at least half its
// nodes, one entry per node: its kept position or nothing for a node new
// since), so that the rest placed beside it keeps the student's picture;
// otherwise a fresh layout is the better start.
bool mostly_kept(const std::vector<std::optional<Point3>>& kept);

// The picture a kept layout gives at once: kept nodes where they were, each
// new node beside its kept neighbours (round by round outward), the few
// with none where a fresh layout would start them. Nothing is refined yet.
std::vector<Point3> place_beside_kept(const std::vector<std::optional<Point3>>& kept,
                                      const std::vector<Edge>& edges,
                                      const LayoutSettings& settings = {});

// Moves only the nodes flagged in `moving` into their places among the
// others, which stay exactly where they are. False when `stop` was
// requested first; the points are then left part of the way.
bool settle_moving(std::vector<Point3>& points, const std::vector<bool>& moving,
                   const std::vector<Edge>& edges, const LayoutSettings& settings = {},
                   std::stop_token stop = {});

// The layout of a graph whose earlier layout was kept. Every node kept: that
// picture as it was. Mostly kept: new nodes placed beside their kept
// neighbours and settled there, the kept ones unmoved. Otherwise laid out
// from scratch.
std::vector<Point3> layout_graph_from(const std::vector<std::optional<Point3>>& kept,
                                      const std::vector<Edge>& edges,
                                      const LayoutSettings& settings = {});

}  // namespace tessarine::brain
