// The octree of the many-body force (Barnes-Hut): points sorted into
// cells of at most a few, each cell's centre of charge, and the push every
// other node gives a leaf's points, far cells counted as one body.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "brain/graph/layout.hpp"

namespace tessarine::brain {

// Pushes per point, in the tree's order of points.
struct TreeForces {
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
  // Sorts `points` (kept by reference until the next build) into cells,
  // each node charged with `charge`.
  void build(const std::vector<Point3>& points, double charge);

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
  void push(std::span<const std::uint32_t> leaves, float theta2, TreeForces& force) const;

  // The node at tree position k.
  std::uint32_t node_at(std::size_t k) const { return order_[k]; }

 private:
  void build_cell(std::uint32_t index, std::uint32_t begin, std::uint32_t end, Point3 centre,
                  double half, int depth);

  const std::vector<Point3>* points_ = nullptr;
  double charge_ = 0;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> scratch_;
  std::vector<std::uint32_t> leaves_;  // the cells without children
  std::vector<float> px_, py_, pz_;    // the points in tree order
  std::vector<Cell> cells_;
};

}  // namespace tessarine::brain
