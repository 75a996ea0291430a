// The layout: the same graph lands the same way, every coordinate is finite,
// and linked nodes end closer together than unlinked ones.
#include "brain/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace tessarine::brain {
namespace {

double distance(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// Clusters of 20 nodes, densely linked inside, one link between neighbours.
std::vector<Edge> clustered_graph(std::uint32_t clusters) {
  std::mt19937 random(7);
  std::vector<Edge> edges;
  for (std::uint32_t c = 0; c < clusters; ++c) {
    for (int k = 0; k < 40; ++k) {
      const auto a = c * 20 + static_cast<std::uint32_t>(random() % 20);
      const auto b = c * 20 + static_cast<std::uint32_t>(random() % 20);
      edges.emplace_back(a, b);
    }
    edges.emplace_back(c * 20, ((c + 1) % clusters) * 20);
  }
  return edges;
}

bool all_finite(const std::vector<Point3>& points) {
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  return true;
}

TEST(Layout, TheSameGraphLandsTheSameWayWhateverTheThreads) {
  const auto edges = clustered_graph(150);  // 3,000 nodes: the threaded path
  LayoutSettings one;
  one.threads = 1;
  LayoutSettings four;
  four.threads = 4;
  const auto first = layout_graph(3000, edges, one);
  const auto again = layout_graph(3000, edges, one);
  const auto threaded = layout_graph(3000, edges, four);
  ASSERT_EQ(first.size(), 3000u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    ASSERT_EQ(first[i].x, again[i].x);
    ASSERT_EQ(first[i].y, again[i].y);
    ASSERT_EQ(first[i].z, again[i].z);
    ASSERT_EQ(first[i].x, threaded[i].x);
    ASSERT_EQ(first[i].y, threaded[i].y);
    ASSERT_EQ(first[i].z, threaded[i].z);
  }
}

TEST(Layout, LinkedNodesAreCloserThanUnlinkedOnes) {
  const auto edges = clustered_graph(20);
  const auto points = layout_graph(400, edges);
  std::set<Edge> linked;
  double linked_sum = 0;
  for (const auto& [a, b] : edges) {
    if (a == b) continue;
    linked.emplace(std::min(a, b), std::max(a, b));
  }
  for (const auto& [a, b] : linked) linked_sum += distance(points[a], points[b]);
  double other_sum = 0;
  std::size_t others = 0;
  for (std::uint32_t a = 0; a < 400; a += 3) {
    for (std::uint32_t b = a + 1; b < 400; b += 7) {
      if (linked.contains({a, b})) continue;
      other_sum += distance(points[a], points[b]);
      ++others;
    }
  }
  const double linked_mean = linked_sum / static_cast<double>(linked.size());
  const double other_mean = other_sum / static_cast<double>(others);
  EXPECT_LT(linked_mean * 2, other_mean) << linked_mean << " vs " << other_mean;
}

TEST(Layout, AnOrphanStaysNearTheRest) {
  // Nothing pulls an orphan but the centre; it must not fly off.
  const auto edges = clustered_graph(5);
  const auto points = layout_graph(101, edges);  // node 100 has no links
  double farthest_linked = 0;
  for (std::uint32_t i = 0; i < 100; ++i) {
    farthest_linked = std::max(farthest_linked, distance(points[i], {}));
  }
  EXPECT_LT(distance(points[100], {}), 3 * farthest_linked);
}

struct OddGraph {
  const char* what;
  std::size_t nodes;
  std::vector<Edge> edges;
};

class OddGraphs : public ::testing::TestWithParam<OddGraph> {};

TEST_P(OddGraphs, GiveFiniteDistinctPoints) {
  const auto points = layout_graph(GetParam().nodes, GetParam().edges);
  ASSERT_EQ(points.size(), GetParam().nodes);
  EXPECT_TRUE(all_finite(points)) << GetParam().what;
  for (std::size_t i = 1; i < points.size(); ++i) {
    EXPECT_GT(distance(points[i], points[0]), 1e-3) << GetParam().what << ": node " << i;
  }
}

std::vector<Edge> star(std::uint32_t leaves) {
  std::vector<Edge> edges;
  for (std::uint32_t i = 1; i <= leaves; ++i) edges.emplace_back(0, i);
  return edges;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddGraphs,
    ::testing::Values(OddGraph{"no nodes", 0, {}}, OddGraph{"one node", 1, {}},
                      OddGraph{"one self-link", 1, {{0, 0}}},
                      OddGraph{"two linked both ways, twice", 2, {{0, 1}, {1, 0}, {0, 1}}},
                      OddGraph{"edges naming missing nodes", 3, {{0, 7}, {9, 1}}},
                      OddGraph{"no links at all", 2500, {}},
                      OddGraph{"a hub with 3,000 leaves", 3001, star(3000)}));

}  // namespace
}  // namespace tessarine::brain
