/*
 * Builds a Barnes-Hut octree over a set of points and adds to each point the push of all the
 * others. build bounds the points and recursively sorts their indices into octant cells, so that
 * each cell's points fill one contiguous range of order_. It then copies the points in that order
 * into float arrays. Each cell keeps its centre of charge, total charge and width. push walks the
 * tree from the root once per leaf and reads points_ and the float arrays, so build must run
 * first.
 */
#include "brain/graph/octree.hpp"

#include <algorithm>
#include <cmath>

namespace tessarine::brain {
namespace {

constexpr std::uint32_t kLeafSize = 16;
constexpr int kMaxDepth = 32;  // coincident points share a leaf below this
// Squared distances below this are softened so the push stops growing: at l = 0.25 the divisor is
// sqrt(0.25) = 0.5, and a displacement of length 0.5 gives 0.5·charge/0.5 = charge.
constexpr float kDistanceMin2 = 1.0f;

}  // namespace

void Octree::build(const std::vector<Point3>& points, double charge) {
  points_ = &points;
  charge_ = charge;
  const std::size_t n = points.size();
  order_.resize(n);
  scratch_.resize(n);
  // Starts as the identity; build_cell permutes it so that tree position k holds node order_[k].
  for (std::uint32_t i = 0; i < n; ++i) order_[i] = i;
  cells_.clear();
  leaves_.clear();
  // With no points there are no cells and no leaves, so a later push over leaves() does nothing.
  if (n == 0) return;
  Point3 low = points[0], high = points[0];
  for (const auto& p : points) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  // Half the largest extent, floored at 1e-9 so coincident points still get a cube, and widened by
  // 0.01% so the extreme points fall inside; extents 10, 4 and 2 give half = 5.0005.
  const double half = std::max({high.x - low.x, high.y - low.y, high.z - low.z, 1e-9}) / 2 * 1.0001;
  cells_.emplace_back();
  build_cell(0, 0, static_cast<std::uint32_t>(n),
             {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2}, half, 0);
  // Filled only after build_cell has settled order_, so these arrays follow tree order.
  px_.resize(n), py_.resize(n), pz_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& p = points[order_[k]];
    px_[k] = static_cast<float>(p.x), py_[k] = static_cast<float>(p.y),
    pz_[k] = static_cast<float>(p.z);
  }
}

void Octree::push(std::span<const std::uint32_t> leaves, float theta2, TreeForces& force) const {
  // Each pop pushes at most eight children, so the pending cells stay within this bound for trees
  // no deeper than kMaxDepth.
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
    // The leaf's bounding box in float; every cell's distance is measured against it once for the
    // whole leaf.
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
      // Ranges nest, so this holds for the leaf itself and for each of its ancestors; such a cell
      // is always opened, never taken as one body.
      const bool holds_leaf = cell.begin <= leaf.begin && leaf.end <= cell.end;
      if (!holds_leaf) {
        // The distance from the cell's centre to the nearest point of the leaf.
        const float gx = std::max({low_x - cell.x, 0.0f, cell.x - high_x});
        const float gy = std::max({low_y - cell.y, 0.0f, cell.y - high_y});
        const float gz = std::max({low_z - cell.z, 0.0f, cell.z - high_z});
        // A cell pushes as one body when width < gap·sqrt(theta2). For width 10, gap 10 and theta2
        // 1.44, 100 < 144 holds, so it pushes as one body. A centre inside the leaf's box gives a
        // gap of 0, so that cell is always opened.
        if (cell.width * cell.width < (gx * gx + gy * gy + gz * gz) * theta2) {
          for (std::uint32_t k = leaf.begin; k < leaf.end; ++k) {
            const float dx = cell.x - px[k], dy = cell.y - py[k], dz = cell.z - pz[k];
            float l = dx * dx + dy * dy + dz * dz;
            // Each push adds dx·f, which points away from the cell when the charge is negative.
            l = l < kDistanceMin2 ? std::sqrt(l * kDistanceMin2) : l;
            const float f = cell.charge / l;
            fx[k] += dx * f, fy[k] += dy * f, fz[k] += dz * f;
          }
          continue;
        }
      }
      // An inner cell that is too near, or that holds the leaf, is replaced by its children.
      if (cell.child_count > 0) {
        for (std::uint32_t c = 0; c < cell.child_count; ++c) stack[top++] = cell.first_child + c;
        continue;
      }
      // A near leaf, possibly the leaf itself: each of its points is summed directly against every
      // point here, into local sums first.
      for (std::uint32_t k = leaf.begin; k < leaf.end; ++k) {
        float sx = 0, sy = 0, sz = 0;
        for (std::uint32_t m = cell.begin; m < cell.end; ++m) {
          const float dx = px[m] - px[k], dy = py[m] - py[k], dz = pz[m] - pz[k];
          float l = dx * dx + dy * dy + dz * dz;
          // The point itself, or another on the very same spot: no
          // direction to push in (links and the other nodes part them).
          const float safe = l == 0 ? 1.0f : l < kDistanceMin2 ? std::sqrt(l * kDistanceMin2) : l;
          // The divisor of 1 only avoids a division by zero; f is 0 for such a pair anyway.
          const float f = l == 0 ? 0.0f : charge / safe;
          sx += dx * f, sy += dy * f, sz += dz * f;
        }
        fx[k] += sx, fy[k] += sy, fz[k] += sz;
      }
    }
  }
}

// Fills cells_[index] for tree positions [begin, end) of a cube of half-width `half` around
// `centre`; that slot must already exist.
void Octree::build_cell(std::uint32_t index, std::uint32_t begin, std::uint32_t end, Point3 centre,
                        double half, int depth) {
  const auto& points = *points_;
  Cell cell;
  cell.width = static_cast<float>(2 * half);
  cell.begin = begin;
  cell.end = end;
  // Every node carries the same charge, so a cell's charge is charge_ times its point count and
  // its centre of charge is the mean position.
  const double count = end - begin;
  cell.charge = static_cast<float>(charge_ * count);
  double sx = 0, sy = 0, sz = 0;  // summed in double, kept in float
  // A cell becomes a leaf at 16 points or fewer, or at kMaxDepth, where identical points would
  // otherwise keep splitting.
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
  // Bits 1, 2 and 4 stand for the upper half in x, y and z; a point on a dividing plane goes to
  // the upper side.
  const auto octant = [&](const Point3& p) {
    return (p.x >= centre.x ? 1u : 0u) | (p.y >= centre.y ? 2u : 0u) | (p.z >= centre.z ? 4u : 0u);
  };
  for (std::uint32_t k = begin; k < end; ++k) ++counts[octant(points[order_[k]])];
  std::uint32_t starts[9];
  starts[0] = begin;
  // Prefix sums give each octant its range: counts 3, 0, 5 from begin 0 give starts 0, 3, 3, 8.
  for (int o = 0; o < 8; ++o) starts[o + 1] = starts[o] + counts[o];
  std::uint32_t fill[8];
  std::copy(starts, starts + 8, fill);
  for (std::uint32_t k = begin; k < end; ++k)
    scratch_[fill[octant(points[order_[k]])]++] = order_[k];
  std::copy(scratch_.begin() + begin, scratch_.begin() + end, order_.begin() + begin);

  // The children get adjacent slots before any recursion, so first_child + c is valid; their own
  // children are appended after them.
  cell.first_child = static_cast<std::uint32_t>(cells_.size());
  for (int o = 0; o < 8; ++o) {
    if (counts[o] > 0) ++cell.child_count;
  }
  cells_.resize(cells_.size() + cell.child_count);
  std::uint32_t child = cell.first_child;
  // A child's half-width, which is also the offset from this centre to the child's centre.
  const double quarter = half / 2;
  for (int o = 0; o < 8; ++o) {
    if (counts[o] == 0) continue;
    const Point3 c{centre.x + ((o & 1) ? quarter : -quarter),
                   centre.y + ((o & 2) ? quarter : -quarter),
                   centre.z + ((o & 4) ? quarter : -quarter)};
    build_cell(child, starts[o], starts[o + 1], c, quarter, depth + 1);
    // Read by index after the call, because the recursion grows cells_ and can move it.
    const Cell& built = cells_[child];
    const double weight = built.end - built.begin;
    // The parent's centre of charge is its children's centres weighted by their point counts.
    sx += built.x * weight, sy += built.y * weight, sz += built.z * weight;
    ++child;
  }
  cell.x = static_cast<float>(sx / count);
  cell.y = static_cast<float>(sy / count);
  cell.z = static_cast<float>(sz / count);
  // Assigned here rather than through a reference held across the recursion, which could
  // reallocate cells_.
  cells_[index] = cell;
}

}  // namespace tessarine::brain
