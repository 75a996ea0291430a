// The layout: the same graph lands the same way, every coordinate is finite,
// and linked nodes end closer together than unlinked ones.
#include "brain/graph/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <stop_token>

#include "brain/graph/layout_cache.hpp"
#include "brain/graph/vault_graph.hpp"
#include "fixture_vault.hpp"
#include "layout_fixture.hpp"

namespace tessarine::brain {
namespace {

// Straight-line distance. `distance(p, {})` measures from the origin.
double distance(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// Clusters of 20 nodes, densely linked inside, one link between neighbours.
std::vector<Edge> clustered_graph(std::uint32_t clusters) {
  // The fixed seed gives the same edges on every call, so layouts can be compared across runs.
  std::mt19937 random(7);
  std::vector<Edge> edges;
  for (std::uint32_t c = 0; c < clusters; ++c) {
    // Each cluster gets 40 random inner edges, which may include self-links and repeats.
    for (int k = 0; k < 40; ++k) {
      const auto a = c * 20 + static_cast<std::uint32_t>(random() % 20);
      const auto b = c * 20 + static_cast<std::uint32_t>(random() % 20);
      edges.emplace_back(a, b);
    }
    // The modulo wraps the last cluster back to the first. With a single cluster this is the
    // self-link (0, 0).
    edges.emplace_back(c * 20, ((c + 1) % clusters) * 20);
  }
  return edges;
}

// Returns false as soon as any coordinate is NaN or infinite.
bool all_finite(const std::vector<Point3>& points) {
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  return true;
}

// Runs 1, 1 and 4 threads over the same graph. All three must agree bit for bit, so the threaded
// result must not depend on how the work is split.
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

// A small graph, and one past the size where the layout takes fewer steps
// and may come to rest early: either way the clusters must have formed.
class LinkedNodes : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LinkedNodes, AreCloserThanUnlinkedOnes) {
  const std::uint32_t clusters = GetParam();
  const std::uint32_t nodes = clusters * 20;
  // Node ids run from 0 to `clusters` × 20 − 1.
  const auto edges = clustered_graph(clusters);
  const auto points = layout_graph(nodes, edges);
  std::set<Edge> linked;
  double linked_sum = 0;
  for (const auto& [a, b] : edges) {
    // Self-links are skipped. Ordering each pair smallest first makes both directions and repeats
    // collapse into one entry.
    if (a == b) continue;
    linked.emplace(std::min(a, b), std::max(a, b));
  }
  for (const auto& [a, b] : linked) linked_sum += distance(points[a], points[b]);
  double other_sum = 0;
  std::size_t others = 0;
  // With 20 clusters there are 400 nodes and the stride is 1. With 600 clusters there are 12,000
  // nodes and the stride is 30. Either way, `a` takes about 134 values and `b` steps scale with
  // it, so roughly the same number of unlinked pairs is sampled.
  const std::uint32_t stride = nodes / 400;  // about the same pairs at every size
  for (std::uint32_t a = 0; a < nodes; a += 3 * stride) {
    for (std::uint32_t b = a + 1; b < nodes; b += 7 * stride) {
      // The pair is already smallest first (`a` < `b`), matching how `linked` stores pairs.
      if (linked.contains({a, b})) continue;
      other_sum += distance(points[a], points[b]);
      ++others;
    }
  }
  const double linked_mean = linked_sum / static_cast<double>(linked.size());
  const double other_mean = other_sum / static_cast<double>(others);
  // Linked nodes must average less than half the sampled unlinked distance.
  EXPECT_LT(linked_mean * 2, other_mean) << linked_mean << " vs " << other_mean;
}

// 400 nodes and 12,000 nodes.
INSTANTIATE_TEST_SUITE_P(Sizes, LinkedNodes, ::testing::Values(20u, 600u));

TEST(Layout, AnOrphanStaysNearTheRest) {
  // Nothing pulls an orphan but the centre; it must not fly off.
  const auto edges = clustered_graph(5);
  // The clusters cover nodes 0 to 99, so node 100 appears in no edge.
  const auto points = layout_graph(101, edges);  // node 100 has no links
  double farthest_linked = 0;
  for (std::uint32_t i = 0; i < 100; ++i) {
    farthest_linked = std::max(farthest_linked, distance(points[i], {}));
  }
  // The orphan must stay within three times the farthest linked node's distance from the origin.
  EXPECT_LT(distance(points[100], {}), 3 * farthest_linked);
}

struct OddGraph {
  const char* what;
  std::size_t nodes;
  std::vector<Edge> edges;
};

class OddGraphs : public ::testing::TestWithParam<OddGraph> {};

// Checks each node against node 0 only, not every pair.
TEST_P(OddGraphs, GiveFiniteDistinctPoints) {
  const auto points = layout_graph(GetParam().nodes, GetParam().edges);
  ASSERT_EQ(points.size(), GetParam().nodes);
  EXPECT_TRUE(all_finite(points)) << GetParam().what;
  for (std::size_t i = 1; i < points.size(); ++i) {
    EXPECT_GT(distance(points[i], points[0]), 1e-3) << GetParam().what << ": node " << i;
  }
}

// Node 0 is the hub, and leaves are numbered from 1.
std::vector<Edge> star(std::uint32_t leaves) {
  std::vector<Edge> edges;
  for (std::uint32_t i = 1; i <= leaves; ++i) edges.emplace_back(0, i);
  return edges;
}

// The case naming missing nodes uses ids 7 and 9 in a graph of 3 nodes. Those edges must not break
// the layout.
INSTANTIATE_TEST_SUITE_P(
    Cases, OddGraphs,
    ::testing::Values(OddGraph{"no nodes", 0, {}}, OddGraph{"one node", 1, {}},
                      OddGraph{"one self-link", 1, {{0, 0}}},
                      OddGraph{"two linked both ways, twice", 2, {{0, 1}, {1, 0}, {0, 1}}},
                      OddGraph{"edges naming missing nodes", 3, {{0, 7}, {9, 1}}},
                      OddGraph{"no links at all", 2500, {}},
                      OddGraph{"a hub with 3,000 leaves", 3001, star(3000)}));

// --- The kept layout --------------------------------------------------------------

Graph graph_of(std::size_t n, const std::vector<Edge>& edges) {
  // Builds `n` notes with ids `n0.md` and so on, leaving every other field empty.
  Graph graph;
  for (std::size_t i = 0; i < n; ++i) {
    graph.nodes.push_back({"n" + std::to_string(i) + ".md", NodeKind::note, "", "", {}, {}, {}});
  }
  graph.edges = edges;
  return graph;
}

// When every node is kept, `layout_graph_from` must hand back the kept positions exactly.
TEST(KeptLayout, EveryNodeKeptIsThePictureAsItWas) {
  const auto edges = clustered_graph(10);
  const auto settled = layout_graph(200, edges);
  std::vector<std::optional<Point3>> kept(settled.begin(), settled.end());
  const auto again = layout_graph_from(kept, edges);
  for (std::size_t i = 0; i < settled.size(); ++i) {
    EXPECT_EQ(again[i].x, settled[i].x);
    EXPECT_EQ(again[i].z, settled[i].z);
  }
}

TEST(KeptLayout, ANewNodeLandsBesideItsNeighboursAndTheRestStays) {
  auto edges = clustered_graph(10);
  const auto settled = layout_graph(200, edges);
  std::vector<std::optional<Point3>> kept(settled.begin(), settled.end());
  // The new node becomes index 200. Nodes 60 and 61 both belong to cluster 3, which spans 60 to
  // 79.
  kept.push_back(std::nullopt);  // node 200, linked into cluster 3
  edges.emplace_back(200, 60);
  edges.emplace_back(61, 200);
  const auto refined = layout_graph_from(kept, edges);
  ASSERT_EQ(refined.size(), 201u);
  double moved = 0, spread = 0;
  for (std::size_t i = 0; i < 200; ++i) {
    moved += distance(refined[i], settled[i]);
    spread += distance(settled[i], Point3{});
  }
  // An exact zero: not one bit of the 200 kept nodes may change.
  EXPECT_EQ(moved, 0.0) << "the kept picture moved (spread " << spread << ")";
  const double to_neighbours =
      (distance(refined[200], refined[60]) + distance(refined[200], refined[61])) / 2;
  double to_others = 0;
  for (std::size_t i = 0; i < 200; ++i) to_others += distance(refined[200], refined[i]);
  // The new node must sit nearer its two neighbours than half its mean distance to all 200 old
  // nodes.
  EXPECT_LT(to_neighbours, to_others / 200 / 2);
  for (const auto& p : refined)
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  // A second call with the same input must place the new node on the same bits.
  EXPECT_EQ(layout_graph_from(kept, edges)[200].y, refined[200].y) << "not deterministic";
}

TEST(KeptLayout, SettlingStopsWhenAskedAndLeavesPinnedNodesAlone) {
  auto edges = clustered_graph(10);
  const auto settled = layout_graph(200, edges);
  std::vector<std::optional<Point3>> kept(settled.begin(), settled.end());
  // Resizing fills the ten new slots with empty values. New node `i` links to node `i` − 200 in
  // cluster 0.
  kept.resize(210);  // ten new nodes, linked into cluster 0
  for (std::uint32_t i = 200; i < 210; ++i) edges.emplace_back(i, i - 200);
  const auto placed = place_beside_kept(kept, edges);
  std::vector<bool> moving(210, false);
  for (std::size_t i = 200; i < 210; ++i) moving[i] = true;

  std::stop_source stop;
  // The stop is requested before settling starts, so `settle_moving` reports that it did not
  // finish.
  stop.request_stop();
  auto stopped = placed;
  EXPECT_FALSE(settle_moving(stopped, moving, edges, {}, stop.get_token()));
  auto points = placed;
  // Without a stop it reports completion. Nodes flagged false keep their positions bit for bit.
  EXPECT_TRUE(settle_moving(points, moving, edges));
  bool any_new_moved = false;
  for (std::size_t i = 0; i < 210; ++i) {
    if (i < 200) {
      ASSERT_EQ(points[i].x, settled[i].x) << i;
      ASSERT_EQ(points[i].y, settled[i].y) << i;
    } else {
      any_new_moved = any_new_moved || distance(points[i], placed[i]) > 1e-6;
    }
  }
  EXPECT_TRUE(any_new_moved);
  EXPECT_TRUE(all_finite(points));
  // A flag list of the wrong length moves nothing rather than reading past it.
  auto untouched = placed;
  // The call still reports completion, and node 205 stays where `place_beside_kept` put it.
  EXPECT_TRUE(settle_moving(untouched, std::vector<bool>(3, true), edges));
  EXPECT_EQ(untouched[205].x, placed[205].x);
}

// Only 90 of the 200 nodes are kept, which is under half. The result must equal a fresh layout,
// ignoring the kept positions.
TEST(KeptLayout, MostlyNewIsLaidOutFromScratch) {
  const auto edges = clustered_graph(10);
  std::vector<std::optional<Point3>> kept(200);
  for (std::size_t i = 0; i < 90; ++i) kept[i] = Point3{1000.0 + i, 0, 0};
  const auto fresh = layout_graph(200, edges);
  const auto from = layout_graph_from(kept, edges);
  EXPECT_EQ(from[5].x, fresh[5].x);
}

// Writes a layout cache and reads it back by id. Then truncated, extended, bit-flipped, empty and
// differently headed files must each be refused, and a missing file reads as no value.
TEST(LayoutCache, KeepsEveryPositionByIdAndRefusesAnyDamage) {
  testing::FixtureVault folder;
  const auto file = folder.root() / "engine-data" / "brain-layout-test.bin";
  const auto edges = clustered_graph(3);
  const Graph graph = graph_of(60, edges);
  const auto points = layout_graph(60, edges);
  ASSERT_TRUE(write_layout_cache(file, graph, points).has_value());
  const auto kept = read_layout_cache(file);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 60u);
  EXPECT_EQ(kept->at("n7.md").y, points[7].y);
  const auto start = kept_points(graph, *kept);
  EXPECT_TRUE(std::all_of(start.begin(), start.end(), [](const auto& p) { return p.has_value(); }));

  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Overwrites the cache with `text` and reports whether the reader refused it.
  const auto damaged = [&](std::string text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return !read_layout_cache(file).has_value();
  };
  EXPECT_TRUE(damaged(bytes.substr(0, bytes.size() - 1))) << "cut short";
  EXPECT_TRUE(damaged(bytes + "0")) << "longer";
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x01;
  EXPECT_TRUE(damaged(flipped)) << "a flipped bit";
  EXPECT_TRUE(damaged("")) << "empty";
  // Replaces the first 19 bytes with a different 19-byte header line and keeps the rest unchanged.
  EXPECT_TRUE(damaged("cerebrine-layout 2\n" + bytes.substr(19))) << "another version";
  EXPECT_FALSE(read_layout_cache(folder.root() / "none.bin").has_value());
  // Sound again once rewritten.
  ASSERT_TRUE(write_layout_cache(file, graph, points).has_value());
  EXPECT_TRUE(read_layout_cache(file).has_value());
}

// Each of the 30 notes links the next note around the ring and note `i`×7 mod 30. For `n0` the
// second link is to itself.
TEST(LayoutCache, AVaultOpenedAgainStartsWhereItWasLeft) {
  testing::FixtureVault vault;
  for (int i = 0; i < 30; ++i) {
    vault.write("n" + std::to_string(i) + ".md", "[[n" + std::to_string((i + 1) % 30) + "]] [[n" +
                                                     std::to_string((i * 7) % 30) + "]]");
  }
  const auto cache = vault.root() / ".cache" / "layout.bin";
  const auto first = load_vault_graph(vault.root(), cache);
  ASSERT_TRUE(first.has_value());
  // With no cache yet, the first load reports a changed layout.
  EXPECT_TRUE(first->layout_changed);
  ASSERT_TRUE(keep_layout(*first, cache).has_value());
  // Unchanged: the same picture, nothing new to keep.
  const auto second = load_vault_graph(vault.root(), cache);
  // With the same vault and the cache just kept, the layout is unchanged and nothing waits to
  // settle.
  EXPECT_FALSE(second->layout_changed);
  for (std::size_t i = 0; i < first->points.size(); ++i)
    EXPECT_EQ(second->points[i].x, first->points[i].x);
  EXPECT_TRUE(second->unsettled.empty());
  // A new note: the first picture is the kept one exactly, the note beside it.
  vault.write("new.md", "[[n3]]");
  auto third = load_vault_graph(vault.root(), cache);
  EXPECT_TRUE(third->layout_changed);
  ASSERT_EQ(third->graph.nodes.size(), 31u);
  // Only the new note waits to settle; until it has, nothing is kept.
  ASSERT_EQ(third->unsettled.size(), 31u);
  for (std::size_t i = 0; i < 31; ++i) {
    EXPECT_EQ(third->unsettled[i], third->graph.nodes[i].id == "new.md") << i;
  }
  // While a node is unsettled, `keep_layout` succeeds but writes nothing. Both the kept size and
  // the file's write time stay the same.
  const auto cached_before = std::filesystem::last_write_time(cache);
  const auto kept_before = read_layout_cache(cache);
  ASSERT_TRUE(keep_layout(*third, cache).has_value());
  EXPECT_EQ(read_layout_cache(cache)->size(), kept_before->size());
  EXPECT_EQ(std::filesystem::last_write_time(cache), cached_before);
  double moved = 0;
  // Nodes are matched by id, because a new note can shift node indices.
  for (std::size_t i = 0; i < third->graph.nodes.size(); ++i) {
    for (std::size_t j = 0; j < first->graph.nodes.size(); ++j) {
      if (first->graph.nodes[j].id == third->graph.nodes[i].id) {
        moved = std::max(moved, distance(first->points[j], third->points[i]));
      }
    }
  }
  EXPECT_EQ(moved, 0.0);

  // Settling clears every flag. Only then does keeping write the cache, so a fourth load finds
  // nothing changed.
  ASSERT_TRUE(settle_vault_layout(*third));
  EXPECT_TRUE(third->unsettled.empty());
  ASSERT_TRUE(keep_layout(*third, cache).has_value());
  const auto fourth = load_vault_graph(vault.root(), cache);
  EXPECT_FALSE(fourth->layout_changed);
  EXPECT_TRUE(fourth->unsettled.empty());
  for (std::size_t i = 0; i < third->points.size(); ++i) {
    EXPECT_EQ(fourth->points[i].x, third->points[i].x);
  }
}

// Keeps a cache of 10 notes, then adds 20 more. The cache now covers 10 of 30 nodes, under half.
TEST(LayoutCache, OneHoldingLessThanHalfTheVaultIsLaidOutFromScratch) {
  testing::FixtureVault vault;
  for (int i = 0; i < 10; ++i) vault.write("n" + std::to_string(i) + ".md", "[[n0]]");
  const auto cache = vault.root() / ".cache" / "layout.bin";
  ASSERT_TRUE(keep_layout(*load_vault_graph(vault.root(), cache), cache).has_value());
  for (int i = 10; i < 30; ++i) vault.write("n" + std::to_string(i) + ".md", "[[n1]]");
  const auto reopened = load_vault_graph(vault.root(), cache);
  const auto fresh = load_vault_graph(vault.root());
  // The reopened vault is laid out fresh, so nothing is left to settle, even though the layout
  // changed.
  EXPECT_TRUE(reopened->unsettled.empty());
  EXPECT_TRUE(reopened->layout_changed);
  // It must match a load that never saw the cache.
  for (std::size_t i = 0; i < fresh->points.size(); ++i) {
    EXPECT_EQ(reopened->points[i].x, fresh->points[i].x);
  }
}

// Positions taken from the layout as it stood before its forces were split
// one per file: the same graph and start land on the very same bits,
// fresh, settled beside kept nodes, and on one thread or four.
TEST(LayoutForces, LandWhereTheyLandedBeforeTheSplit) {
  // 53 nodes: 48 notes, 4 ghosts (`Missing 0` to `Missing 3`) and one figure.
  const Graph graph = testing::layout_fixture_graph();
  ASSERT_EQ(graph.nodes.size(), 53u);
  // 80 edges: one link from each of the 48 notes, plus 16 second links (`i` % 3), 10 ghost links
  // (`i` % 5) and 6 embeds (`i` % 8).
  ASSERT_EQ(graph.edges.size(), 80u);
  const auto small = layout_graph(graph.nodes.size(), graph.edges);
  // The samples are exact hex floats compared with EXPECT_EQ, so any change in the last bit fails.
  const std::vector<std::pair<std::size_t, Point3>> samples = {
      {0, {0x1.b15b8989e230dp+4, 0x1.3e667d3914718p+2, -0x1.ac96c64337878p+4}},
      {10, {-0x1.871ddb67437cbp+6, -0x1.960bb1ff152b9p+5, 0x1.98b573b237ca5p+0}},
      {20, {0x1.99820684e1206p+6, -0x1.8c7837d69527p+2, 0x1.c98fc4acfd6d6p+5}},
      {30, {-0x1.c9c620135e542p+3, 0x1.546943e37c42fp+7, 0x1.af1b18d930313p+5}},
      {40, {-0x1.63f82bc618ddep+5, 0x1.f3b86f3a2fb0bp+3, 0x1.0729d56f89afap+5}},
      {50, {0x1.7d51fd6517dd4p+6, -0x1.00ba220baf77ap+5, -0x1.377a4849dde14p+3}},
  };
  for (const auto& [at, p] : samples) {
    EXPECT_EQ(small[at].x, p.x) << at;
    EXPECT_EQ(small[at].y, p.y) << at;
    EXPECT_EQ(small[at].z, p.z) << at;
  }
  // The digest covers every coordinate byte, so it matches only when all positions are identical.
  EXPECT_EQ(testing::position_digest(small), 0xbe53ed7f6901c735ull);
  // Even-indexed nodes are kept and odd ones placed anew. The result is pinned by its own digest.
  EXPECT_EQ(
      testing::position_digest(layout_graph_from(testing::every_other_kept(small), graph.edges)),
      0x27e1a35c240f4796ull);

  const auto edges = testing::large_layout_edges();
  // The 2,600-node graph must give the same bits on one thread and on four, both fresh and from
  // kept nodes.
  for (const unsigned threads : {1u, 4u}) {
    LayoutSettings settings;
    settings.threads = threads;
    const auto large = layout_graph(2600, edges, settings);
    EXPECT_EQ(large[1000].x, -0x1.48c43adde7364p+8) << threads;
    EXPECT_EQ(large[2000].z, -0x1.1ccbd87fd259fp+9) << threads;
    EXPECT_EQ(testing::position_digest(large), 0xb64b35d05315f665ull) << threads;
    EXPECT_EQ(testing::position_digest(
                  layout_graph_from(testing::every_other_kept(large), edges, settings)),
              0x3fe7731aa47e0abaull)
        << threads;
  }
}

}  // namespace
}  // namespace tessarine::brain
