// The links' pull: each link springs toward its rest length, weaker where
// its busier end has many links (d3-force's link force, in 3D).
#pragma once

#include <cstddef>
#include <vector>

#include "brain/graph/graph.hpp"
#include "brain/graph/layout.hpp"

namespace tessarine::brain {

struct LinkForce {
  std::vector<Edge> links;     // each pair once, smaller end first
  std::vector<double> degree;  // per node, of the whole graph
  double distance = 30;        // rest length
};

// Links count once per pair, whichever way they point; a link between two
// pinned nodes moves nothing and is left out.
LinkForce make_link_force(std::size_t node_count, const std::vector<Edge>& edges,
                          const std::vector<bool>& moving, double distance);

// Adds the pull to `velocity`, from where the nodes will be after it.
void apply_link_force(const LinkForce& force, const std::vector<bool>& moving,
                      const std::vector<Point3>& points, std::vector<Point3>& velocity,
                      double alpha);

}  // namespace tessarine::brain
