/*
 * Builds the graph from a vault scan in three passes. First each note's links are resolved to a
 * file or to a numbered ghost. Then nodes are laid down: notes in scan order, linked non-note
 * files in file order, and ghosts sorted by spelling. Last, links become edges, with node_of_file
 * and node_of_ghost carrying the numbering across, and the open-task day travelling with each link
 * to date the note it reaches.
 */
#include "brain/graph/graph.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "brain/vault/resolve.hpp"

namespace tessarine::brain {

std::string_view kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::note:
      return "note";
    case NodeKind::attachment:
      return "attachment";
    case NodeKind::ghost:
      return "ghost";
  }
  // Reached only for a value outside the three named kinds.
  return "note";
}

Graph build_graph(const VaultScan& scan) {
  const VaultIndex index(scan.files);

  // First pass: where each link leads, as a file index or a ghost number.
  // Ghosts match without ASCII case; the first spelling met names them.
  struct Target {
    bool ghost;
    std::uint32_t at;
  };
  // targets and target_days run in parallel: entry l of each belongs to the same link.
  std::vector<std::vector<Target>> targets(scan.notes.size());
  std::vector<std::vector<std::string>> target_days(scan.notes.size());
  // Marks files some link resolves to; only those non-note files become attachment nodes.
  std::vector<bool> linked(scan.files.size(), false);
  std::unordered_map<std::string, std::uint32_t> ghost_by_key;
  std::vector<std::string> ghost_ids;
  for (std::size_t n = 0; n < scan.notes.size(); ++n) {
    const std::string& path = scan.files[scan.notes[n]];
    for (const auto& link : scan.contents[n].links) {
      auto resolved = resolve_link(index, path, link);
      if (resolved.file) {
        targets[n].push_back({false, *resolved.file});
        target_days[n].push_back(link.due);
        linked[*resolved.file] = true;
        continue;
      }
      if (resolved.ghost.empty()) continue;
      // emplace keeps an existing key, so a later spelling of the same ghost reuses its number and
      // the first spelling stays its name.
      const auto [entry, added] = ghost_by_key.emplace(
          lower_unicode(resolved.ghost), static_cast<std::uint32_t>(ghost_ids.size()));
      if (added) ghost_ids.push_back(std::move(resolved.ghost));
      targets[n].push_back({true, entry->second});
      target_days[n].push_back(link.due);
    }
  }

  // Nodes: notes, linked attachments, ghosts.
  Graph graph;
  std::vector<std::uint32_t> node_of_file(scan.files.size(), UINT32_MAX);
  for (std::size_t n = 0; n < scan.notes.size(); ++n) {
    const std::string& path = scan.files[scan.notes[n]];
    node_of_file[scan.notes[n]] = static_cast<std::uint32_t>(graph.nodes.size());
    auto name = name_of(path);
    // Drops the last three bytes, the ".md" every note path is taken to end in.
    name.remove_suffix(3);
    const auto& content = scan.contents[n];
    graph.nodes.push_back(
        {path, NodeKind::note, std::string(name), std::string(folder_of(path)), content.tags,
         content.due,
         content.created.empty() && n < scan.made_days.size() ? scan.made_days[n] : content.created,
         content.deadline});
    for (const auto& event : content.events) {
      graph.nodes.back().events.emplace_back(event.day, event.title);
    }
  }
  graph.notes = graph.nodes.size();
  for (std::uint32_t f = 0; f < scan.files.size(); ++f) {
    // Skips files nothing links to and files that are already note nodes.
    if (!linked[f] || node_of_file[f] != UINT32_MAX) continue;
    const std::string& path = scan.files[f];
    node_of_file[f] = static_cast<std::uint32_t>(graph.nodes.size());
    graph.nodes.push_back({path,
                           NodeKind::attachment,
                           std::string(name_of(path)),
                           std::string(folder_of(path)),
                           {},
                           {},
                           {}});
  }
  graph.attachments = graph.nodes.size() - graph.notes;
  std::vector<std::uint32_t> ghost_order(ghost_ids.size());
  for (std::uint32_t g = 0; g < ghost_order.size(); ++g) ghost_order[g] = g;
  // Ghost numbers follow first meeting; node order follows bytes instead. Ghosts met as "Zeta"
  // then "alpha" get numbers 0 and 1, and "Zeta" still comes first, since 'Z' precedes 'a'.
  std::sort(ghost_order.begin(), ghost_order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return ghost_ids[a] < ghost_ids[b]; });
  std::vector<std::uint32_t> node_of_ghost(ghost_ids.size());
  for (const auto g : ghost_order) {
    node_of_ghost[g] = static_cast<std::uint32_t>(graph.nodes.size());
    graph.nodes.push_back({ghost_ids[g], NodeKind::ghost, ghost_ids[g], "", {}, {}, {}});
  }
  graph.ghosts = ghost_ids.size();

  for (std::size_t n = 0; n < scan.notes.size(); ++n) {
    const std::uint32_t source = node_of_file[scan.notes[n]];
    for (std::size_t l = 0; l < targets[n].size(); ++l) {
      const auto& target = targets[n][l];
      const std::uint32_t node = target.ghost ? node_of_ghost[target.at] : node_of_file[target.at];
      // A note linking itself gets no edge, yet its task day below still applies.
      if (node != source) graph.edges.emplace_back(source, node);
      // A note an open task line links to is due on the task's day.
      const std::string& day = target_days[n][l];
      Node& linked_node = graph.nodes[node];
      if (!day.empty() && linked_node.kind == NodeKind::note) {
        // Fixed-width YYYY-MM-DD strings compare by bytes in day order, so the smaller string is
        // the earlier day.
        if (linked_node.due.empty() || day < linked_node.due) linked_node.due = day;
        if (linked_node.deadline.empty() || day < linked_node.deadline) {
          linked_node.deadline = day;
        }
      }
    }
  }
  // Sorting by (source, target) puts repeated pairs side by side so that unique can drop them.
  std::sort(graph.edges.begin(), graph.edges.end());
  graph.edges.erase(std::unique(graph.edges.begin(), graph.edges.end()), graph.edges.end());
  return graph;
}

}  // namespace tessarine::brain
