// The graph as one JSON document, written straight into a string: a large
// vault has tens of thousands of members, too many for an ordered document.
#pragma once

#include <string>
#include <vector>

#include "brain/graph/graph.hpp"
#include "brain/graph/layout.hpp"

namespace tessarine::brain {

// {"notes", "attachments", "ghosts", "links", "nodes": [{"id", "kind",
// "name", "folder", "tags", "due" (when due), "deadline" (when due on
// itself), "events" (a calendar note's [[day, title]…]), "created" (notes), "x", "y", "z"}…],
// "edges": [[source id, target id]…]}. `leading_members` (JSON members, without braces) go first.
// The document is always valid JSON: each byte that is not UTF-8 (a file name from another system)
// is written as a code point of its own, see append_json_string.
std::string graph_json(const Graph& graph, const std::vector<Point3>& points,
                       std::string_view leading_members = {});

// One JSON string literal with its quotes. Each byte that is not UTF-8
// becomes U+10FF00 plus its value, so distinct names stay distinct.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tessarine::brain
