// The forces follow d3-force's well-tried model (velocity Verlet with
// decay, an "alpha" that cools geometrically, link strength divided by the
// busier end's degree), in three dimensions and with every step in a fixed
// order, so that a vault always lands the same way.
#include "brain/graph/layout.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <thread>

namespace tessarine::brain {
namespace {

constexpr std::uint32_t kLeafSize = 16;
constexpr int kMaxDepth = 32;  // coincident points share a leaf below this
constexpr float kDistanceMin2 = 1.0f;
constexpr std::size_t kLargeGraph = 10'000;  // nodes; beyond, fewer steps
// Early rest: alpha below this, and nodes moving less than this share of
// a link per step on average (about half a pixel at the usual zoom).
constexpr double kShapedAlpha = 0.05;
constexpr double kRestTravel = 1.0 / 60;
// Settling new nodes among kept ones: only they move, so the steps are
// cheap and may start warmer than a refinement of the whole picture could.
constexpr int kSettleSteps = 80;
constexpr double kSettleAlpha = 0.3;

struct Forces {
  std::vector<float> x, y, z;
};

struct Cell {
  float x = 0, y = 0, z = 0;  // centre of charge
  float charge = 0;
  float width = 0;
  std::uint32_t first_child = 0;     // children are contiguous
  std::uint32_t child_count = 0;     // 0 for a leaf
  std::uint32_t begin = 0, end = 0;  // the leaf's points in `order`
};

class Octree {
 public:
  void build(const std::vector<Point3>& points, double charge) {
    points_ = &points;
    charge_ = charge;
    const std::size_t n = points.size();
    order_.resize(n);
    scratch_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) order_[i] = i;
    cells_.clear();
    leaves_.clear();
    if (n == 0) return;
    Point3 low = points[0], high = points[0];
    for (const auto& p : points) {
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    const double half =
        std::max({high.x - low.x, high.y - low.y, high.z - low.z, 1e-9}) / 2 * 1.0001;
    cells_.emplace_back();
    build_cell(0, 0, static_cast<std::uint32_t>(n),
               {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2}, half, 0);
    px_.resize(n), py_.resize(n), pz_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const auto& p = points[order_[k]];
      px_[k] = static_cast<float>(p.x), py_[k] = static_cast<float>(p.y),
      pz_[k] = static_cast<float>(p.z);
    }
  }

  // The cells without children, and the tree positions of a leaf's points.
  const std::vector<std::uint32_t>& leaves() const { return leaves_; }
  std::pair<std::uint32_t, std::uint32_t> points_of(std::uint32_t leaf) const {
    return {cells_[leaf].begin, cells_[leaf].end};
  }

  // Adds the push every other node gives the points of `leaves` to `force`, indexed in tree order
  // (the caller scales it by alpha). The tree is walked once per leaf rather than once per point
  // (Barnes' grouping): a cell far enough from the whole leaf pushes each of its points as one body
  // from its centre of charge. The points of a cell lie side by side in single precision, so the
  // inner loops vectorise.
  void push(std::span<const std::uint32_t> leaves, float theta2, Forces& force) const {
    std::uint32_t stack[8 * kMaxDepth + 8];
    const float* const px = px_.data();
    const float* const py = py_.data();
    const float* const pz = pz_.data();
    float* const fx = force.x.data();
    float* const fy = force.y.data();
    float* const fz = force.z.data();
    const float charge = static_cast<float>(charge_);
    for (const std::uint32_t leaf_cell : leaves) {
      const Cell& leaf = cells_[leaf_cell];
      float low_x = px[leaf.begin], low_y = py[leaf.begin], low_z = pz[leaf.begin];
      float high_x = low_x, high_y = low_y, high_z = low_z;
      for (std::uint32_t k = leaf.begin; k < leaf.end; ++k) {
        low_x = std::min(low_x, px[k]), high_x = std::max(high_x, px[k]);
        low_y = std::min(low_y, py[k]), high_y = std::max(high_y, py[k]);
        low_z = std::min(low_z, pz[k]), high_z = std::max(high_z, pz[k]);
      }
      std::size_t top = 0;
      stack[top++] = 0;
      while (top > 0) {
        const Cell& cell = cells_[stack[--top]];
        const bool holds_leaf = cell.begin <= leaf.begin && leaf.end <= cell.end;
        if (!holds_leaf) {
          // The distance from the cell's centre to the nearest point of the leaf.
          const float gx = std::max({low_x - cell.x, 0.0f, cell.x - high_x});
          const float gy = std::max({low_y - cell.y, 0.0f, cell.y - high_y});
          const float gz = std::max({low_z - cell.z, 0.0f, cell.z - high_z});
          if (cell.width * cell.width < (gx * gx + gy * gy + gz * gz) * theta2) {
            for (std::uint32_t k = leaf.begin; k < leaf.end; ++k) {
              const float dx = cell.x - px[k], dy = cell.y - py[k], dz = cell.z - pz[k];
              float l = dx * dx + dy * dy + dz * dz;
              l = l < kDistanceMin2 ? std::sqrt(l * kDistanceMin2) : l;
              const float f = cell.charge / l;
              fx[k] += dx * f, fy[k] += dy * f, fz[k] += dz * f;
            }
            continue;
          }
        }
        if (cell.child_count > 0) {
          for (std::uint32_t c = 0; c < cell.child_count; ++c) stack[top++] = cell.first_child + c;
          continue;
        }
        for (std::uint32_t k = leaf.begin; k < leaf.end; ++k) {
          float sx = 0, sy = 0, sz = 0;
          for (std::uint32_t m = cell.begin; m < cell.end; ++m) {
            const float dx = px[m] - px[k], dy = py[m] - py[k], dz = pz[m] - pz[k];
            float l = dx * dx + dy * dy + dz * dz;
            // The point itself, or another on the very same spot: no
            // direction to push in (links and the other nodes part them).
            const float safe = l == 0 ? 1.0f : l < kDistanceMin2 ? std::sqrt(l * kDistanceMin2) : l;
            const float f = l == 0 ? 0.0f : charge / safe;
            sx += dx * f, sy += dy * f, sz += dz * f;
          }
          fx[k] += sx, fy[k] += sy, fz[k] += sz;
        }
      }
    }
  }

  // The node at tree position k.
  std::uint32_t node_at(std::size_t k) const { return order_[k]; }

 private:
  void build_cell(std::uint32_t index, std::uint32_t begin, std::uint32_t end, Point3 centre,
                  double half, int depth) {
    const auto& points = *points_;
    Cell cell;
    cell.width = static_cast<float>(2 * half);
    cell.begin = begin;
    cell.end = end;
    const double count = end - begin;
    cell.charge = static_cast<float>(charge_ * count);
    double sx = 0, sy = 0, sz = 0;  // summed in double, kept in float
    if (end - begin <= kLeafSize || depth >= kMaxDepth) {
      for (std::uint32_t k = begin; k < end; ++k) {
        const auto& p = points[order_[k]];
        sx += p.x, sy += p.y, sz += p.z;
      }
      cell.x = static_cast<float>(sx / count);
      cell.y = static_cast<float>(sy / count);
      cell.z = static_cast<float>(sz / count);
      cells_[index] = cell;
      leaves_.push_back(index);
      return;
    }
    // Sort the points into octants, counting first so each keeps its order.
    std::uint32_t counts[8] = {};
    const auto octant = [&](const Point3& p) {
      return (p.x >= centre.x ? 1u : 0u) | (p.y >= centre.y ? 2u : 0u) |
             (p.z >= centre.z ? 4u : 0u);
    };
    for (std::uint32_t k = begin; k < end; ++k) ++counts[octant(points[order_[k]])];
    std::uint32_t starts[9];
    starts[0] = begin;
    for (int o = 0; o < 8; ++o) starts[o + 1] = starts[o] + counts[o];
    std::uint32_t fill[8];
    std::copy(starts, starts + 8, fill);
    for (std::uint32_t k = begin; k < end; ++k)
      scratch_[fill[octant(points[order_[k]])]++] = order_[k];
    std::copy(scratch_.begin() + begin, scratch_.begin() + end, order_.begin() + begin);

    cell.first_child = static_cast<std::uint32_t>(cells_.size());
    for (int o = 0; o < 8; ++o) {
      if (counts[o] > 0) ++cell.child_count;
    }
    cells_.resize(cells_.size() + cell.child_count);
    std::uint32_t child = cell.first_child;
    const double quarter = half / 2;
    for (int o = 0; o < 8; ++o) {
      if (counts[o] == 0) continue;
      const Point3 c{centre.x + ((o & 1) ? quarter : -quarter),
                     centre.y + ((o & 2) ? quarter : -quarter),
                     centre.z + ((o & 4) ? quarter : -quarter)};
      build_cell(child, starts[o], starts[o + 1], c, quarter, depth + 1);
      const Cell& built = cells_[child];
      const double weight = built.end - built.begin;
      sx += built.x * weight, sy += built.y * weight, sz += built.z * weight;
      ++child;
    }
    cell.x = static_cast<float>(sx / count);
    cell.y = static_cast<float>(sy / count);
    cell.z = static_cast<float>(sz / count);
    cells_[index] = cell;
  }

  const std::vector<Point3>* points_ = nullptr;
  double charge_ = 0;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> scratch_;
  std::vector<std::uint32_t> leaves_;  // the cells without children
  std::vector<float> px_, py_, pz_;    // the points in tree order
  std::vector<Cell> cells_;
};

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
  const bool all_move = moving.empty();
  const auto moves = [&](std::size_t i) { return all_move || moving[i]; };
  std::vector<Point3> velocity(n);

  // Links count once per pair, whichever way they point; a link between
  // two pinned nodes moves nothing.
  std::vector<Edge> links;
  links.reserve(edges.size());
  for (const auto& [a, b] : edges) {
    if (a == b || a >= n || b >= n) continue;
    links.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  std::vector<double> degree(n, 0);
  for (const auto& [a, b] : links) ++degree[a], ++degree[b];
  if (!all_move) {
    std::erase_if(links,
                  [&](const Edge& link) { return !moves(link.first) && !moves(link.second); });
  }

  unsigned threads = settings.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  if (n < 2000) threads = 1;

  const double alpha_min = 0.001;
  steps = std::max(steps, 1);
  const double alpha_decay = 1 - std::pow(alpha_min / alpha_start, 1.0 / steps);
  const double velocity_keep = 0.6;
  const auto theta2 = static_cast<float>(settings.theta * settings.theta);
  Forces force;
  double alpha = alpha_start;
  Octree tree;
  std::vector<std::uint32_t> pushed;  // the leaves holding a moving node
  for (int step = 0; step < steps; ++step) {
    if (stop.stop_requested()) return false;
    alpha += (0 - alpha) * alpha_decay;

    for (const auto& [s, t] : links) {
      double dx = points[t].x + velocity[t].x - points[s].x - velocity[s].x;
      double dy = points[t].y + velocity[t].y - points[s].y - velocity[s].y;
      double dz = points[t].z + velocity[t].z - points[s].z - velocity[s].z;
      double l = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (l == 0) dx = 1e-6, l = 1e-6;
      const double strength = 1 / std::min(degree[s], degree[t]);
      const double k = (l - settings.link_distance) / l * alpha * strength;
      dx *= k, dy *= k, dz *= k;
      // A pinned end gives the whole pull to the other.
      const double bias = !moves(s) ? 1 : !moves(t) ? 0 : degree[s] / (degree[s] + degree[t]);
      velocity[t].x -= dx * bias, velocity[t].y -= dy * bias, velocity[t].z -= dz * bias;
      velocity[s].x += dx * (1 - bias), velocity[s].y += dy * (1 - bias),
          velocity[s].z += dz * (1 - bias);
    }

    tree.build(points, settings.charge);
    force.x.assign(n, 0), force.y.assign(n, 0), force.z.assign(n, 0);
    std::span<const std::uint32_t> leaves = tree.leaves();
    if (!all_move) {
      pushed.clear();
      for (const auto leaf : tree.leaves()) {
        const auto [begin, end] = tree.points_of(leaf);
        for (auto k = begin; k < end; ++k) {
          if (moving[tree.node_at(k)]) {
            pushed.push_back(leaf);
            break;
          }
        }
      }
      leaves = pushed;
    }
    // Each leaf's points are written by one thread only.
    const auto push_range = [&](std::size_t first, std::size_t last) {
      tree.push(leaves.subspan(first, last - first), theta2, force);
    };
    const unsigned helpers_wanted = leaves.size() < 64 ? 1 : threads;
    if (helpers_wanted <= 1) {
      push_range(0, leaves.size());
    } else {
      std::vector<std::thread> helpers;
      const std::size_t share = (leaves.size() + helpers_wanted - 1) / helpers_wanted;
      for (unsigned t = 1; t < helpers_wanted; ++t) {
        helpers.emplace_back(push_range, std::min(leaves.size(), t * share),
                             std::min(leaves.size(), (t + 1) * share));
      }
      push_range(0, std::min(leaves.size(), share));
      for (auto& helper : helpers) helper.join();
    }
    for (std::size_t k = 0; k < n; ++k) {
      auto& v = velocity[tree.node_at(k)];
      v.x += force.x[k] * alpha, v.y += force.y[k] * alpha, v.z += force.z[k] * alpha;
    }

    double travel = 0;  // squared, summed over the moving nodes
    std::size_t moved = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!moves(i)) continue;
      auto& v = velocity[i];
      auto& p = points[i];
      v.x -= p.x * settings.gravity * alpha;
      v.y -= p.y * settings.gravity * alpha;
      v.z -= p.z * settings.gravity * alpha;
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
