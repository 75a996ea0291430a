// The graph as the page holds it: the document from the engine turned into
// flat arrays for drawing, plus the words and choices built from it. Nothing
// here touches the DOM or WebGL.
import { colourGroups } from "./colour_groups.js";

// "1,380": a thousands separator whatever the system's locale.
export function groupDigits(count) {
  return String(count).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

function counted(count, one, many) {
  return `${groupDigits(count)} ${count === 1 ? one : many}`;
}

// "412 notes, 1,380 links, 23 unresolved"
export function countsSentence(document) {
  return [
    counted(document.notes, "note", "notes"),
    counted(document.links, "link", "links"),
    `${groupDigits(document.ghosts)} unresolved`,
  ].join(", ");
}

// Builds the arrays the scene draws from. `previous` is the model shown so
// far: nodes that stay keep their places, so a change on disk never makes the
// graph jump; new nodes take the engine's layout, moved into the old frame.
export function buildModel(document, previous = null, rules = []) {
  const nodes = document.nodes;
  const count = nodes.length;
  const index = new Map();
  nodes.forEach((node, at) => index.set(node.id, at));

  const edges = new Uint32Array(document.edges.length * 2);
  const degree = new Uint32Array(count);
  const neighbours = Array.from({ length: count }, () => []);
  let kept = 0;
  for (const [source, target] of document.edges) {
    const a = index.get(source);
    const b = index.get(target);
    if (a === undefined || b === undefined) continue;
    edges[kept * 2] = a;
    edges[kept * 2 + 1] = b;
    kept += 1;
    degree[a] += 1;
    degree[b] += 1;
    neighbours[a].push(b);
    neighbours[b].push(a);
  }

  const tags = tagNodes(nodes);
  const positions = new Float32Array((count + tags.nodes.length) * 3);
  nodes.forEach((node, at) => {
    positions[at * 3] = node.x;
    positions[at * 3 + 1] = node.y;
    positions[at * 3 + 2] = node.z;
  });
  if (previous) keepPlaces(positions, nodes, neighbours, previous);
  const all = nodes.concat(tags.nodes);
  const linked = placeTags(positions, count, tags, neighbours, edges.subarray(0, kept * 2));

  // Size grows with links, gently, so hubs stand out without hiding others.
  const radii = new Float32Array(all.length);
  all.forEach((node, at) => {
    const base = node.kind === "note" ? 2.2 : node.kind === "tag" ? 1.4 : 1.6;
    radii[at] = base * (1 + 0.45 * Math.sqrt(at < count ? degree[at] : tags.members[at - count].length));
  });

  const model = {
    revision: document.revision,
    document,
    nodes: all,
    // Nodes from `documentNodes` on are tags, and links from `links` on tie
    // a note to a tag.
    documentNodes: count,
    links: kept,
    index,
    edges: linked,
    degree,
    neighbours,
    positions,
    radii,
  };
  regroup(model, rules);
  return model;
}

// Colours the model by the student's rules and its folders: `colours`,
// `groupOf` and `legend` (the groups with their counts).
export function regroup(model, rules = []) {
  const { groupOf, colours, groups } = colourGroups(model.nodes, rules);
  model.groupOf = groupOf;
  model.colours = colours;
  model.legend = groups;
}

// One node per tag (case ignored, nested tags as written), tied to its notes.
function tagNodes(nodes) {
  const byName = new Map();
  const tagged = [];
  nodes.forEach((node, at) => {
    if (node.kind !== "note") return;
    for (const tag of node.tags ?? []) {
      const key = tag.normalize("NFC").toLowerCase();
      if (!byName.has(key)) {
        byName.set(key, tagged.length);
        tagged.push({ node: { id: `#${tag}`, kind: "tag", name: `#${tag}`, folder: "", tags: [] }, members: [] });
      }
      const members = tagged[byName.get(key)].members;
      if (members[members.length - 1] !== at) members.push(at);
    }
  });
  return { nodes: tagged.map((tag) => tag.node), members: tagged.map((tag) => tag.members) };
}

// A tag sits a little above the middle of its notes; its links go after the
// notes' own.
function placeTags(positions, count, tags, neighbours, edges) {
  let extra = 0;
  for (const members of tags.members) extra += members.length;
  const linked = new Uint32Array(edges.length + extra * 2);
  linked.set(edges);
  let e = edges.length;
  tags.members.forEach((members, slot) => {
    const at = count + slot;
    neighbours.push([]);
    for (let axis = 0; axis < 3; axis += 1) {
      let sum = 0;
      for (const note of members) sum += positions[note * 3 + axis];
      positions[at * 3 + axis] = sum / members.length + (axis === 1 ? 6 : 0);
    }
    for (const note of members) {
      linked[e] = note;
      linked[e + 1] = at;
      e += 2;
      neighbours[note].push(at);
      neighbours[at].push(note);
    }
  });
  return linked;
}

// Nodes that were shown before keep their places. A new node goes where the
// engine put it relative to its linked neighbours that stay; one without
// such neighbours is shifted by how far the kept nodes moved on average.
function keepPlaces(positions, nodes, neighbours, previous) {
  const stays = new Uint8Array(nodes.length);
  const drift = [0, 0, 0];
  let staying = 0;
  nodes.forEach((node, at) => {
    const before = previous.index.get(node.id);
    if (before === undefined) return;
    stays[at] = 1;
    staying += 1;
    for (let axis = 0; axis < 3; axis += 1) {
      const old = previous.positions[before * 3 + axis];
      drift[axis] += old - positions[at * 3 + axis];
      positions[at * 3 + axis] = old;
    }
  });
  if (staying === nodes.length) return;
  if (staying > 0) for (let axis = 0; axis < 3; axis += 1) drift[axis] /= staying;

  const engine = (at, axis) => nodes[at][["x", "y", "z"][axis]];
  nodes.forEach((node, at) => {
    if (stays[at]) return;
    const anchors = neighbours[at].filter((other) => stays[other]);
    for (let axis = 0; axis < 3; axis += 1) {
      if (anchors.length === 0) {
        positions[at * 3 + axis] = engine(at, axis) + drift[axis];
        continue;
      }
      let shown = 0;
      let laid = 0;
      for (const other of anchors) {
        shown += positions[other * 3 + axis];
        laid += engine(other, axis);
      }
      positions[at * 3 + axis] = engine(at, axis) + (shown - laid) / anchors.length;
    }
  });
}

// Which nodes the switches leave on screen; tags only when asked for.
export function visibleNodes(model, { hideGhosts, hideAttachments, hideOrphans, showTags }) {
  const shown = new Uint8Array(model.nodes.length);
  model.nodes.forEach((node, at) => {
    shown[at] = !(
      (hideGhosts && node.kind === "ghost") ||
      (hideAttachments && node.kind === "attachment") ||
      (hideOrphans && at < model.documentNodes && model.degree[at] === 0) ||
      (!showTags && node.kind === "tag")
    );
  });
  return shown;
}

// The nodes within `depth` links of `start`, through shown nodes only: 1 for
// each, 0 for the rest.
export function neighbourhood(model, start, depth, shown) {
  const near = new Uint8Array(model.nodes.length);
  if (start < 0 || !shown[start]) return near;
  near[start] = 1;
  let ring = [start];
  for (let step = 0; step < depth && ring.length > 0; step += 1) {
    const next = [];
    for (const at of ring) {
      for (const other of model.neighbours[at]) {
        if (near[other] || !shown[other]) continue;
        near[other] = 1;
        next.push(other);
      }
    }
    ring = next;
  }
  return near;
}

// The card's facts about one node: its links out and in (tags apart) and
// its shown neighbours by name.
export function nodeLinks(model, at, shown) {
  let out = 0;
  let into = 0;
  const direction = new Map();
  for (let e = 0; e < model.links * 2; e += 2) {
    const [a, b] = [model.edges[e], model.edges[e + 1]];
    if (a === at && b !== at) {
      out += 1;
      direction.set(b, (direction.get(b) ?? 0) | 1);
    } else if (b === at && a !== at) {
      into += 1;
      direction.set(a, (direction.get(a) ?? 0) | 2);
    }
  }
  const neighbours = [...new Set(model.neighbours[at])]
    .filter((other) => other !== at && shown[other])
    .map((other) => ({ at: other, out: Boolean(direction.get(other) & 1), in: Boolean(direction.get(other) & 2) }))
    .sort((a, b) => model.nodes[a.at].name.localeCompare(model.nodes[b.at].name) || a.at - b.at);
  return { out, in: into, neighbours };
}

// Up to `limit` nodes whose name matches the query: names that start with it
// first, then names that contain it, then paths that contain it; shorter
// names before longer ones.
export function searchNotes(model, query, limit = 12, shown = null) {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return [];
  const ranked = [];
  model.nodes.forEach((node, at) => {
    if (shown && !shown[at]) return;
    const name = node.name.toLowerCase();
    let rank;
    if (name === wanted || node.id.toLowerCase() === wanted) rank = 0;
    else if (name.startsWith(wanted)) rank = 1;
    else if (name.includes(wanted)) rank = 2;
    else if (node.id.toLowerCase().includes(wanted)) rank = 3;
    else return;
    ranked.push({ at, rank });
  });
  ranked.sort(
    (a, b) =>
      a.rank - b.rank ||
      model.nodes[a.at].name.length - model.nodes[b.at].name.length ||
      (model.nodes[a.at].id < model.nodes[b.at].id ? -1 : 1),
  );
  return ranked.slice(0, limit).map(({ at }) => at);
}
