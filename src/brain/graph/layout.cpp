// The forces follow d3-force's well-tried model (velocity Verlet with
// decay, an "alpha" that cools geometrically, link strength divided by the
// busier end's degree), in three dimensions and with every step in a fixed
// order, so that a vault always lands the same way. Each force is a file of
// its own (force_link, force_many_body with its octree, force_centre); a
// tick applies them in turn.
#include "brain/graph/layout.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brain/graph/force_centre.hpp"
#include "brain/graph/force_link.hpp"
#include "brain/graph/force_many_body.hpp"
#include "brain/graph/moving_nodes.hpp"

namespace tessarine::brain {
namespace {

constexpr std::size_t kLargeGraph = 10'000;  // nodes; beyond, fewer steps
// Early rest: alpha below this, and nodes moving less than this share of
// a link per step on average (about half a pixel at the usual zoom).
constexpr double kShapedAlpha = 0.05;
constexpr double kRestTravel = 1.0 / 60;
// Settling new nodes among kept ones: only they move, so the steps are
// cheap and may start warmer than a refinement of the whole picture could.
constexpr int kSettleSteps = 80;
constexpr double kSettleAlpha = 0.3;

// Starting points on a spiral sphere (d3's phyllotaxis in 3D): spread out,
// no two alike, and neighbours in the node order (a folder's notes) near.
std::vector<Point3> starting_points(std::size_t n) {
  std::vector<Point3> points(n);
  const double roll_step = std::numbers::pi * (3 - std::sqrt(5.0));
  const double yaw_step = std::numbers::pi * 20 / (9 + std::sqrt(221.0));
  for (std::size_t i = 0; i < n; ++i) {
    const double radius = 10 * std::cbrt(0.5 + static_cast<double>(i));
    const double roll = static_cast<double>(i) * roll_step;
    const double yaw = static_cast<double>(i) * yaw_step;
    points[i] = {radius * std::sin(roll) * std::cos(yaw), radius * std::cos(roll),
                 radius * std::sin(roll) * std::sin(yaw)};
  }
  return points;
}

// Moves `points` for `steps` steps while alpha cools from `alpha_start` to
// its floor; only the nodes flagged in `moving` when it isn't empty, the
// others pinned where they are. False when `stop` was requested first.
bool simulate(std::vector<Point3>& points, const std::vector<Edge>& edges, int steps,
              double alpha_start, const LayoutSettings& settings,
              const std::vector<bool>& moving = {}, std::stop_token stop = {}) {
  const std::size_t n = points.size();
  std::vector<Point3> velocity(n);
  const LinkForce links = make_link_force(n, edges, moving, settings.link_distance);
  ManyBodyForce many_body = make_many_body_force(n, settings);

  const double alpha_min = 0.001;
  steps = std::max(steps, 1);
  const double alpha_decay = 1 - std::pow(alpha_min / alpha_start, 1.0 / steps);
  const double velocity_keep = 0.6;
  double alpha = alpha_start;
  for (int step = 0; step < steps; ++step) {
    if (stop.stop_requested()) return false;
    alpha += (0 - alpha) * alpha_decay;
    // One tick: each force adds to the velocities in turn, then the nodes move.
    apply_link_force(links, moving, points, velocity, alpha);
    apply_many_body_force(many_body, moving, points, velocity, alpha);
    apply_centre_force(settings.gravity, moving, points, velocity, alpha);

    double travel = 0;  // squared, summed over the moving nodes
    std::size_t moved = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!moves(moving, i)) continue;
      auto& v = velocity[i];
      auto& p = points[i];
      v.x *= velocity_keep, v.y *= velocity_keep, v.z *= velocity_keep;
      p.x += v.x, p.y += v.y, p.z += v.z;
      travel += v.x * v.x + v.y * v.y + v.z * v.z;
      ++moved;
    }
    // Once the picture has its shape, a step that moves nodes by a sliver of
    // a link on average changes nothing anyone sees: the rest of the
    // cooling would only cost time.
    if (alpha < kShapedAlpha && moved > 0 &&
        travel < kRestTravel * kRestTravel * settings.link_distance * settings.link_distance *
                     static_cast<double>(moved)) {
      break;
    }
  }

  for (auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) p = {};
  }
  return true;
}

int steps_for(std::size_t n, const LayoutSettings& settings) {
  int steps = std::max(settings.steps, 1);
  if (n > kLargeGraph) {
    steps = std::max(std::min(steps, 100), static_cast<int>(static_cast<double>(steps) *
                                                            kLargeGraph / static_cast<double>(n)));
  }
  return steps;
}

}  // namespace

std::vector<Point3> layout_graph(std::size_t n, const std::vector<Edge>& edges,
                                 const LayoutSettings& settings) {
  auto points = starting_points(n);
  simulate(points, edges, steps_for(n, settings), 1, settings);
  return points;
}

bool mostly_kept(const std::vector<std::optional<Point3>>& kept) {
  const auto known = std::count_if(kept.begin(), kept.end(), [](const auto& p) { return p; });
  return static_cast<std::size_t>(known) * 2 >= kept.size();
}

std::vector<Point3> place_beside_kept(const std::vector<std::optional<Point3>>& kept,
                                      const std::vector<Edge>& edges,
                                      const LayoutSettings& settings) {
  const std::size_t n = kept.size();
  std::vector<Point3> points(n);
  std::vector<bool> placed(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (kept[i]) points[i] = *kept[i], placed[i] = true;
  }
  if (std::all_of(placed.begin(), placed.end(), [](bool p) { return p; })) return points;
  std::vector<std::vector<std::uint32_t>> neighbours(n);
  for (const auto& [a, b] : edges) {
    if (a >= n || b >= n || a == b) continue;
    neighbours[a].push_back(b);
    neighbours[b].push_back(a);
  }
  const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
  for (bool progress = true; progress;) {
    progress = false;
    std::vector<std::pair<std::size_t, Point3>> round;
    for (std::size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      Point3 sum;
      int count = 0;
      for (const auto j : neighbours[i]) {
        if (!placed[j]) continue;
        sum.x += points[j].x, sum.y += points[j].y, sum.z += points[j].z;
        ++count;
      }
      if (count == 0) continue;
      // A little apart from the neighbours' centre, each new node its own way.
      const double turn = static_cast<double>(i) * golden;
      const double r = settings.link_distance / 2;
      round.emplace_back(
          i, Point3{sum.x / count + r * std::cos(turn), sum.y / count + r * std::sin(turn) * 0.5,
                    sum.z / count + r * std::sin(turn)});
    }
    for (const auto& [i, p] : round) points[i] = p, placed[i] = true, progress = true;
  }
  const auto fresh = starting_points(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!placed[i]) points[i] = fresh[i];
  }
  return points;
}

bool settle_moving(std::vector<Point3>& points, const std::vector<bool>& moving,
                   const std::vector<Edge>& edges, const LayoutSettings& settings,
                   std::stop_token stop) {
  if (moving.size() != points.size() ||
      std::none_of(moving.begin(), moving.end(), [](bool m) { return m; })) {
    return true;
  }
  return simulate(points, edges, kSettleSteps, kSettleAlpha, settings, moving, std::move(stop));
}

std::vector<Point3> layout_graph_from(const std::vector<std::optional<Point3>>& kept,
                                      const std::vector<Edge>& edges,
                                      const LayoutSettings& settings) {
  if (!mostly_kept(kept)) return layout_graph(kept.size(), edges, settings);
  auto points = place_beside_kept(kept, edges, settings);
  std::vector<bool> moving(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) moving[i] = !kept[i];
  (void)settle_moving(points, moving, edges, settings);
  return points;
}

}  // namespace tessarine::brain
