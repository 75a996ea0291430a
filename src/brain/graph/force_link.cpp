/*
 * Builds the link list once, then nudges each linked pair toward a rest distance on every tick.
 * make_link_force orders each edge as (low, high), drops self-links, out-of-range ends and
 * duplicates, and counts degrees; apply_link_force reads those degrees to weight each pull.
 */
#include "brain/graph/force_link.hpp"

#include <algorithm>
#include <cmath>

#include "brain/graph/moving_nodes.hpp"

namespace tessarine::brain {

LinkForce make_link_force(std::size_t node_count, const std::vector<Edge>& edges,
                          const std::vector<bool>& moving, double distance) {
  LinkForce force;
  force.distance = distance;
  force.links.reserve(edges.size());
  for (const auto& [a, b] : edges) {
    if (a == b || a >= node_count || b >= node_count) continue;
    force.links.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::sort(force.links.begin(), force.links.end());
  force.links.erase(std::unique(force.links.begin(), force.links.end()), force.links.end());
  // Degrees are counted before pinned-to-pinned links are dropped, so they reflect the whole
  // graph.
  force.degree.assign(node_count, 0);
  for (const auto& [a, b] : force.links) ++force.degree[a], ++force.degree[b];
  if (!moving.empty()) {
    std::erase_if(force.links, [&](const Edge& link) {
      return !moves(moving, link.first) && !moves(moving, link.second);
    });
  }
  return force;
}

void apply_link_force(const LinkForce& force, const std::vector<bool>& moving,
                      const std::vector<Point3>& points, std::vector<Point3>& velocity,
                      double alpha) {
  const auto& degree = force.degree;
  for (const auto& [s, t] : force.links) {
    // Measures from where each end will be after this tick's velocity, not from where it is now.
    double dx = points[t].x + velocity[t].x - points[s].x - velocity[s].x;
    double dy = points[t].y + velocity[t].y - points[s].y - velocity[s].y;
    double dz = points[t].z + velocity[t].z - points[s].z - velocity[s].z;
    double l = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (l == 0) dx = 1e-6, l = 1e-6;
    const double strength = 1 / std::min(degree[s], degree[t]);
    // With length 50, distance 30, alpha 1 and strength 0.5, k is 0.2, so the ends' gap closes by
    // 10 in total; a length under the distance makes k negative and pushes them apart.
    const double k = (l - force.distance) / l * alpha * strength;
    dx *= k, dy *= k, dz *= k;
    // A pinned end gives the whole pull to the other.
    const double bias = !moves(moving, s)   ? 1
                        : !moves(moving, t) ? 0
                                            : degree[s] / (degree[s] + degree[t]);
    velocity[t].x -= dx * bias, velocity[t].y -= dy * bias, velocity[t].z -= dz * bias;
    velocity[s].x += dx * (1 - bias), velocity[s].y += dy * (1 - bias),
        velocity[s].z += dz * (1 - bias);
  }
}

}  // namespace tessarine::brain
