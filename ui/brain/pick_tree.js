// Which node lies under the pointer, without projecting every node on every
// move: a tree of bounding spheres over the nodes on screen, built once per
// change of what is shown, and a cone from the camera through the pointer
// walked down it. A node is hit when the pointer falls within its drawn disc
// plus a few pixels of slack (at least a small disc for tiny far nodes); the
// nearest such node wins.
const LEAF = 8;
// The disc's slack and its least radius, in pixels.
export const PICK_SLACK = 4;
export const PICK_LEAST = 2;

// Math.hypot is many times slower, and this runs for every node.
const length2 = (x, y, z) => x * x + y * y + z * z;

// Reorders order[low..high] so that order[nth] holds the node it would hold
// sorted along `axis`, the smaller ones before it and the larger after: the
// median split without sorting.
function selectNth(order, positions, axis, low, high, nth) {
  while (high > low) {
    const pivot = positions[order[(low + high) >> 1] * 3 + axis];
    let i = low;
    let j = high;
    while (i <= j) {
      while (positions[order[i] * 3 + axis] < pivot) i += 1;
      while (positions[order[j] * 3 + axis] > pivot) j -= 1;
      if (i <= j) {
        const swap = order[i];
        order[i] = order[j];
        order[j] = swap;
        i += 1;
        j -= 1;
      }
    }
    if (nth <= j) high = j;
    else if (nth >= i) low = i;
    else return;
  }
}

// `positions` are x, y, z per node, `radii` one per node, `shown` 1 for the
// nodes that can be picked.
export function buildPickTree(positions, radii, shown) {
  let count = 0;
  for (let at = 0; at < shown.length; at += 1) count += shown[at] ? 1 : 0;
  const order = new Uint32Array(count);
  for (let at = 0, slot = 0; at < shown.length; at += 1) if (shown[at]) order[slot++] = at;
  const build = (first, size) => {
    const box = bound(order, positions, radii, first, size);
    if (size > LEAF) {
      const half = size >> 1;
      selectNth(order, positions, box.axis, first, first + size - 1, first + half);
      box.left = build(first, half);
      box.right = build(first + half, size - half);
    }
    return box;
  };
  return { order, positions, radii, root: count > 0 ? build(0, count) : null };
}

// The sphere around order[first..first+size): its centre, reach and largest
// node radius, and the axis it is longest along.
function bound(order, positions, radii, first, size) {
  let minX = Infinity;
  let minY = Infinity;
  let minZ = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let maxZ = -Infinity;
  let largest = 0;
  const end = first + size;
  for (let i = first; i < end; i += 1) {
    const at = order[i] * 3;
    const x = positions[at];
    const y = positions[at + 1];
    const z = positions[at + 2];
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
    if (z < minZ) minZ = z;
    if (z > maxZ) maxZ = z;
    if (radii[order[i]] > largest) largest = radii[order[i]];
  }
  const cx = (minX + maxX) / 2;
  const cy = (minY + maxY) / 2;
  const cz = (minZ + maxZ) / 2;
  let reach2 = 0;
  for (let i = first; i < end; i += 1) {
    const at = order[i] * 3;
    const d2 = length2(positions[at] - cx, positions[at + 1] - cy, positions[at + 2] - cz);
    if (d2 > reach2) reach2 = d2;
  }
  const [ex, ey, ez] = [maxX - minX, maxY - minY, maxZ - minZ];
  const axis = ex >= ey && ex >= ez ? 0 : ey >= ez ? 1 : 2;
  return { centre: [cx, cy, cz], reach: Math.sqrt(reach2), largest, axis, first, count: size, left: null, right: null };
}

// The node hit by the cone from `origin` along the unit vector `direction`,
// `pixelsPerUnit` being how many pixels a unit spans at unit distance; -1
// for none. Nodes behind the origin are never hit.
export function pickAlong(tree, origin, direction, pixelsPerUnit) {
  if (!tree.root) return -1;
  const { order, positions, radii } = tree;
  const [ox, oy, oz] = origin;
  const [dx, dy, dz] = direction;
  // The world distance from the ray that still counts as a hit for a node
  // of radius r at distance d.
  const allowed = (r, d) => Math.max(r, (PICK_LEAST * d) / pixelsPerUnit) + (PICK_SLACK * d) / pixelsPerUnit;
  let best = -1;
  let bestDepth = Infinity;
  const stack = [tree.root];
  while (stack.length > 0) {
    const box = stack.pop();
    const cx = box.centre[0] - ox;
    const cy = box.centre[1] - oy;
    const cz = box.centre[2] - oz;
    const distance = Math.sqrt(length2(cx, cy, cz));
    if (distance - box.reach > bestDepth) continue;
    const along = cx * dx + cy * dy + cz * dz;
    if (along + box.reach <= 0) continue;
    const off = Math.sqrt(length2(cx - along * dx, cy - along * dy, cz - along * dz));
    if (off - box.reach > allowed(box.largest, distance + box.reach)) continue;
    if (box.left) {
      stack.push(box.left, box.right);
      continue;
    }
    for (let i = box.first; i < box.first + box.count; i += 1) {
      const at = order[i];
      const px = positions[at * 3] - ox;
      const py = positions[at * 3 + 1] - oy;
      const pz = positions[at * 3 + 2] - oz;
      const t = px * dx + py * dy + pz * dz;
      if (t <= 0) continue;
      const depth = Math.sqrt(length2(px, py, pz));
      const miss = Math.sqrt(length2(px - t * dx, py - t * dy, pz - t * dz));
      if (miss <= allowed(radii[at], depth) && (depth < bestDepth || (depth === bestDepth && at < best))) {
        best = at;
        bestDepth = depth;
      }
    }
  }
  return best;
}
