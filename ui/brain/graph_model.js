// The graph as the page holds it: the document from the engine turned into
// flat arrays for drawing, plus the words and choices built from it. Nothing
// here touches the DOM or WebGL.

// Folder colours: distinct on the dark background, the first ones the
// brand's violets.
const PALETTE = [
  0x8b5cf6, 0x22d3ee, 0xf472b6, 0xa3e635, 0xfbbf24, 0x60a5fa, 0xfb7185, 0x34d399, 0xc084fc,
  0xf97316, 0x2dd4bf, 0xe879f9,
];
const OTHER_COLOUR = 0x94a3b8;
const GHOST_COLOUR = 0x6b7280;
const LEGEND_FOLDERS = PALETTE.length;
export const ROOT_FOLDER_LABEL = "Vault root";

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

export function topFolder(node) {
  if (node.kind === "ghost" || node.folder === "") return "";
  const slash = node.folder.indexOf("/");
  return slash < 0 ? node.folder : node.folder.slice(0, slash);
}

// Builds the arrays the scene draws from. `previous` is the model shown so
// far: nodes that stay keep their places, so a change on disk never makes the
// graph jump; new nodes take the engine's layout, moved into the old frame.
export function buildModel(document, previous = null) {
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

  const positions = new Float32Array(count * 3);
  nodes.forEach((node, at) => {
    positions[at * 3] = node.x;
    positions[at * 3 + 1] = node.y;
    positions[at * 3 + 2] = node.z;
  });
  if (previous) keepPlaces(positions, nodes, neighbours, previous);

  // Folders by size, so the legend lists the largest first.
  const sizes = new Map();
  for (const node of nodes) {
    if (node.kind === "ghost") continue;
    const folder = topFolder(node);
    sizes.set(folder, (sizes.get(folder) ?? 0) + 1);
  }
  const ordered = [...sizes.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  const folderColour = new Map();
  ordered.slice(0, LEGEND_FOLDERS).forEach(([folder], at) => folderColour.set(folder, PALETTE[at]));
  const legend = ordered.slice(0, LEGEND_FOLDERS).map(([folder, size]) => ({
    label: folder === "" ? ROOT_FOLDER_LABEL : folder,
    colour: folderColour.get(folder),
    count: size,
  }));
  if (ordered.length > LEGEND_FOLDERS) {
    const rest = ordered.slice(LEGEND_FOLDERS).reduce((sum, [, size]) => sum + size, 0);
    legend.push({ label: "Other folders", colour: OTHER_COLOUR, count: rest });
  }
  if (document.ghosts > 0) legend.push({ label: "Unresolved", colour: GHOST_COLOUR, count: document.ghosts });

  const colours = new Uint32Array(count);
  nodes.forEach((node, at) => {
    colours[at] = node.kind === "ghost" ? GHOST_COLOUR : folderColour.get(topFolder(node)) ?? OTHER_COLOUR;
  });

  // Size grows with links, gently, so hubs stand out without hiding others.
  const radii = new Float32Array(count);
  nodes.forEach((node, at) => {
    const base = node.kind === "note" ? 2.2 : 1.6;
    radii[at] = base * (1 + 0.45 * Math.sqrt(degree[at]));
  });

  return {
    revision: document.revision,
    document,
    nodes,
    index,
    edges: edges.subarray(0, kept * 2),
    degree,
    neighbours,
    positions,
    colours,
    radii,
    legend,
  };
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

// Which nodes the switches leave on screen.
export function visibleNodes(model, { hideGhosts, hideAttachments, hideOrphans }) {
  const shown = new Uint8Array(model.nodes.length);
  model.nodes.forEach((node, at) => {
    shown[at] = !(
      (hideGhosts && node.kind === "ghost") ||
      (hideAttachments && node.kind === "attachment") ||
      (hideOrphans && model.degree[at] === 0)
    );
  });
  return shown;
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
