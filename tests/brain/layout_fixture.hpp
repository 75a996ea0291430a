// Fixed graphs whose layouts were taken before the layout's forces were
// split one per file, and the digest they are compared by.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "brain/graph/graph.hpp"
#include "brain/graph/layout.hpp"
#include "brain/vault/scanner.hpp"
#include "fixture_vault.hpp"

namespace tessarine::brain::testing {

// 48 notes in three folders, linked in a fixed pattern, with ghosts and an
// attachment: a small vault as the engine reads it.
inline Graph layout_fixture_graph() {
  FixtureVault vault;
  for (int i = 0; i < 48; ++i) {
    std::string text = "# Note " + std::to_string(i) + "\n";
    text += "[[Note " + std::to_string((i * 7 + 3) % 48) + "]] ";
    if (i % 3 == 0) text += "[[Note " + std::to_string((i * 13 + 5) % 48) + "]] ";
    if (i % 5 == 0) text += "[[Missing " + std::to_string(i % 4) + "]] ";
    if (i % 8 == 0) text += "![[figure.png]] ";
    vault.write("Topic " + std::to_string(i % 3) + "/Note " + std::to_string(i) + ".md", text);
  }
  vault.write("attachments/figure.png", "png");
  auto scan = scan_vault(vault.root());
  return scan ? build_graph(*scan) : Graph{};
}

// 2,600 nodes in clusters: past the size where the push runs on threads.
inline std::vector<Edge> large_layout_edges() {
  std::mt19937 random(2024);
  std::vector<Edge> edges;
  for (std::uint32_t c = 0; c < 130; ++c) {
    for (int k = 0; k < 30; ++k) {
      edges.emplace_back(c * 20 + static_cast<std::uint32_t>(random() % 20),
                         c * 20 + static_cast<std::uint32_t>(random() % 20));
    }
    edges.emplace_back(c * 20, ((c * 7 + 1) % 130) * 20 + 3);
  }
  return edges;
}

// Every other node of `points` kept, the rest new.
inline std::vector<std::optional<Point3>> every_other_kept(const std::vector<Point3>& points) {
  std::vector<std::optional<Point3>> kept(points.size());
  for (std::size_t i = 0; i < points.size(); i += 2) kept[i] = points[i];
  return kept;
}

// FNV-1a over the bytes of every coordinate: equal only when every bit is.
inline std::uint64_t position_digest(const std::vector<Point3>& points) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const auto& p : points) {
    for (const double v : {p.x, p.y, p.z}) {
      unsigned char bytes[sizeof v];
      std::memcpy(bytes, &v, sizeof v);
      for (const unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
    }
  }
  return hash;
}

}  // namespace tessarine::brain::testing
