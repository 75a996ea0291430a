/*
 * Pulls each moving node's velocity toward the origin in proportion to its position; pinned nodes
 * are skipped.
 */
#include "brain/graph/force_centre.hpp"

#include "brain/graph/moving_nodes.hpp"

namespace tessarine::brain {

void apply_centre_force(double strength, const std::vector<bool>& moving,
                        const std::vector<Point3>& points, std::vector<Point3>& velocity,
                        double alpha) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!moves(moving, i)) continue;
    auto& v = velocity[i];
    const auto& p = points[i];
    // At x 100, strength 0.05 and alpha 1, vx falls by 5.
    v.x -= p.x * strength * alpha;
    v.y -= p.y * strength * alpha;
    v.z -= p.z * strength * alpha;
  }
}

}  // namespace tessarine::brain
