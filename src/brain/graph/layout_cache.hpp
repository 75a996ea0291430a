// The settled layout of a vault kept between runs, by node id, so that the
// vault opens again on its last picture instead of laying out from scratch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "brain/graph/graph.hpp"
#include "brain/graph/layout.hpp"

namespace tessarine::brain {

using KeptPositions = std::unordered_map<std::string, Point3>;

// The positions kept in `file`; nothing when there is no file or any part
// of it is damaged (a wrong mark, a short or long file, a digest that
// doesn't match, a coordinate that isn't finite).
std::optional<KeptPositions> read_layout_cache(const std::filesystem::path& file);

// Replaces `file` in one step with every node's position; its folder is
// made first.
Result<void> write_layout_cache(const std::filesystem::path& file, const Graph& graph,
                                const std::vector<Point3>& points);

// One entry per node: its kept position, if any.
std::vector<std::optional<Point3>> kept_points(const Graph& graph, const KeptPositions& kept);

}  // namespace tessarine::brain
