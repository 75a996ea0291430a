// Every node pushes every other away (d3-force's many-body force, in 3D),
// approximated by a Barnes-Hut octree and computed on a few threads.
#pragma once

#include <cstdint>
#include <vector>

#include "brain/graph/layout.hpp"
#include "brain/graph/octree.hpp"

namespace tessarine::brain {

struct ManyBodyForce {
  double charge = -30;  // each node's push
  float theta2 = 0;     // the squared opening ratio
  unsigned threads = 1;
  // Kept between steps so that each step reuses their memory.
  Octree tree;
  TreeForces pushes;
  std::vector<std::uint32_t> leaves;  // those holding a moving node
};

// Small graphs are pushed on one thread: starting others would cost more.
ManyBodyForce make_many_body_force(std::size_t node_count, const LayoutSettings& settings);

// Adds the push to the velocity of each moving node; the threads never
// change the result.
void apply_many_body_force(ManyBodyForce& force, const std::vector<bool>& moving,
                           const std::vector<Point3>& points, std::vector<Point3>& velocity,
                           double alpha);

}  // namespace tessarine::brain
