// The graph as one JSON document, written straight into a string: a large
// vault has tens of thousands of members, too many for an ordered document.
#pragma once

#include <string>
#include <vector>

#include "brain/graph.hpp"
#include "brain/layout.hpp"

namespace tessarine::brain {

// {"notes", "attachments", "ghosts", "links", "nodes": [{"id", "kind",
// "name", "folder", "tags", "x", "y", "z"}…], "edges": [[source id, target
// id]…]}. Bytes that are not UTF-8 (a file name from another system) are
// written as U+FFFD, so the document is always valid JSON.
std::string graph_json(const Graph& graph, const std::vector<Point3>& points);

// One JSON string literal with its quotes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tessarine::brain
