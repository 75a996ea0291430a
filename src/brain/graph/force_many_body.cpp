/*
 * Computes the push between all nodes. make_many_body_force fixes the charge, squared opening
 * ratio and thread count once. Each step, apply_many_body_force rebuilds the octree from the
 * current points and fills push buffers kept in the force, one entry per point in the tree's
 * order, then maps them back to nodes through node_at, scaled by alpha.
 */
#include "brain/graph/force_many_body.hpp"

#include <algorithm>
#include <span>
#include <thread>

namespace tessarine::brain {

ManyBodyForce make_many_body_force(std::size_t node_count, const LayoutSettings& settings) {
  ManyBodyForce force;
  force.charge = settings.charge;
  force.theta2 = static_cast<float>(settings.theta * settings.theta);
  force.threads = settings.threads;
  // hardware_concurrency may report 0; the clamp turns that into 1 and caps larger machines at 4.
  if (force.threads == 0) force.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  if (node_count < 2000) force.threads = 1;
  return force;
}

void apply_many_body_force(ManyBodyForce& force, const std::vector<bool>& moving,
                           const std::vector<Point3>& points, std::vector<Point3>& velocity,
                           double alpha) {
  const std::size_t n = points.size();
  auto& tree = force.tree;
  tree.build(points, force.charge);
  force.pushes.x.assign(n, 0), force.pushes.y.assign(n, 0), force.pushes.z.assign(n, 0);
  std::span<const std::uint32_t> leaves = tree.leaves();
  // With pinned nodes, only leaves holding at least one moving node are pushed; leaves of pinned
  // nodes alone are skipped and their pushes stay zero.
  if (!moving.empty()) {
    force.leaves.clear();
    for (const auto leaf : tree.leaves()) {
      const auto [begin, end] = tree.points_of(leaf);
      for (auto k = begin; k < end; ++k) {
        if (moving[tree.node_at(k)]) {
          force.leaves.push_back(leaf);
          break;
        }
      }
    }
    leaves = force.leaves;
  }
  // Each leaf's points are written by one thread only.
  const auto push_range = [&](std::size_t first, std::size_t last) {
    tree.push(leaves.subspan(first, last - first), force.theta2, force.pushes);
  };
  const unsigned helpers_wanted = leaves.size() < 64 ? 1 : force.threads;
  if (helpers_wanted <= 1) {
    push_range(0, leaves.size());
  } else {
    std::vector<std::thread> helpers;
    // Ceiling division: 100 leaves on 4 threads give a share of 25, helpers taking [25,50),
    // [50,75) and [75,100) while this thread takes [0,25).
    const std::size_t share = (leaves.size() + helpers_wanted - 1) / helpers_wanted;
    for (unsigned t = 1; t < helpers_wanted; ++t) {
      helpers.emplace_back(push_range, std::min(leaves.size(), t * share),
                           std::min(leaves.size(), (t + 1) * share));
    }
    push_range(0, std::min(leaves.size(), share));
    // Every helper finishes before the pushes are read below.
    for (auto& helper : helpers) helper.join();
  }
  for (std::size_t k = 0; k < n; ++k) {
    auto& v = velocity[tree.node_at(k)];
    v.x += force.pushes.x[k] * alpha, v.y += force.pushes.y[k] * alpha,
        v.z += force.pushes.z[k] * alpha;
  }
}

}  // namespace tessarine::brain
