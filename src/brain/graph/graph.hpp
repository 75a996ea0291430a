// The vault as a graph: every note, every linked attachment and every
// unresolved target is a node; links are directed edges, one per pair.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brain/vault/scanner.hpp"

namespace tessarine::brain {

enum class NodeKind { note, attachment, ghost };

struct Node {
  std::string id;  // vault-relative path with its extension; a ghost's target
  NodeKind kind = NodeKind::note;
  std::string name;               // file name without ".md"; a ghost's id
  std::string folder;             // vault-relative folder, "" at the root and for ghosts
  std::vector<std::string> tags;  // a note's own
  // A note's: "YYYY-MM-DD" of its earliest open task, or of an open task
  // line elsewhere that links to it, whichever comes first; else empty.
  std::string due;
  // A note's: the day it was made ("YYYY-MM-DD"), from its front matter or
  // its file; empty for the others.
  std::string created;
  // A note's: the earliest day it is due on itself, by an open task of its
  // own that links nowhere or by a task line elsewhere that links it. A
  // note that lists the deadlines of others ("Due dates") has a due day but
  // no deadline of its own.
  std::string deadline = {};
  // A calendar note's events: (local day, title as Markdown), in order.
  std::vector<std::pair<std::string, std::string>> events = {};
};

using Edge = std::pair<std::uint32_t, std::uint32_t>;  // source, target

struct Graph {
  // Notes, then attachments, then ghosts, each group in byte order of id.
  std::vector<Node> nodes;
  std::vector<Edge> edges;  // sorted, no self-links, no repeats
  std::size_t notes = 0;
  std::size_t attachments = 0;
  std::size_t ghosts = 0;
};

Graph build_graph(const VaultScan& scan);

std::string_view kind_name(NodeKind kind);

}  // namespace tessarine::brain
