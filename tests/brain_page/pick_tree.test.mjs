// Picking through the tree of bounding spheres finds exactly the node a
// look at every node would: the nearest whose disc, with its slack, holds
// the pointer.
import assert from "node:assert/strict";
import { test } from "node:test";

import { PICK_LEAST, PICK_SLACK, buildPickTree, pickAlong } from "../../ui/brain/pick_tree.js";

// Every node looked at: the reference the tree must agree with.
function pickByLooking(positions, radii, shown, origin, direction, pixelsPerUnit) {
  let best = -1;
  let bestDepth = Infinity;
  for (let at = 0; at < shown.length; at += 1) {
    if (!shown[at]) continue;
    const p = [0, 1, 2].map((axis) => positions[at * 3 + axis] - origin[axis]);
    const t = p[0] * direction[0] + p[1] * direction[1] + p[2] * direction[2];
    if (t <= 0) continue;
    const depth = Math.hypot(...p);
    const miss = Math.hypot(...p.map((value, axis) => value - t * direction[axis]));
    const allowed = Math.max(radii[at], (PICK_LEAST * depth) / pixelsPerUnit) + (PICK_SLACK * depth) / pixelsPerUnit;
    if (miss <= allowed && depth < bestDepth) {
      best = at;
      bestDepth = depth;
    }
  }
  return best;
}

function seeded(seed) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

const unit = (v) => {
  const length = Math.hypot(...v);
  return v.map((value) => value / length);
};

test("agrees with looking at every node, on clustered graphs seen from everywhere", () => {
  const random = seeded(7);
  for (const count of [1, 9, 300, 3000]) {
    const positions = new Float32Array(count * 3);
    const radii = new Float32Array(count);
    const shown = new Uint8Array(count);
    for (let at = 0; at < count; at += 1) {
      // Clusters of different spread, some nodes far out, a few huge ones.
      const cluster = Math.floor(random() * 5);
      for (let axis = 0; axis < 3; axis += 1) {
        positions[at * 3 + axis] = cluster * 60 - 120 + (random() - 0.5) * (cluster === 4 ? 800 : 50);
      }
      radii[at] = random() < 0.02 ? 30 : 1 + random() * 4;
      shown[at] = random() < 0.9 ? 1 : 0;
    }
    const tree = buildPickTree(positions, radii, shown);
    let hits = 0;
    for (let ray = 0; ray < 400; ray += 1) {
      const origin = [0, 1, 2].map(() => (random() - 0.5) * 900);
      // Aim near a node most of the time, so that rays do hit.
      const aim = Math.floor(random() * count);
      const target = [0, 1, 2].map((axis) => positions[aim * 3 + axis] + (random() - 0.5) * 12);
      const direction = unit(target.map((value, axis) => value - origin[axis]));
      const pixelsPerUnit = 200 + random() * 1000;
      const expected = pickByLooking(positions, radii, shown, origin, direction, pixelsPerUnit);
      assert.equal(pickAlong(tree, origin, direction, pixelsPerUnit), expected, `${count} nodes, ray ${ray}`);
      if (expected >= 0) hits += 1;
    }
    assert.ok(hits > 50, `only ${hits} rays of 400 hit anything among ${count} nodes`);
  }
});

test("the nearest node wins, nodes behind the eye are never hit, hidden ones never picked", () => {
  // Three nodes on the z axis; the eye at z = 0 looks along +z.
  const positions = Float32Array.from([0, 0, -10, 0, 0, 50, 0, 0, 20]);
  const radii = Float32Array.from([5, 5, 5]);
  const look = (shown) => pickAlong(buildPickTree(positions, radii, Uint8Array.from(shown)), [0, 0, 0], [0, 0, 1], 500);
  assert.equal(look([1, 1, 1]), 2);
  assert.equal(look([1, 1, 0]), 1);
  assert.equal(look([1, 0, 0]), -1);
  assert.equal(look([0, 0, 0]), -1);
});

test("the slack grows with distance, so a far small node is still hit near its disc", () => {
  const positions = Float32Array.from([0.0, 0, 1000]);
  const radii = Float32Array.from([0.1]);
  const tree = buildPickTree(positions, radii, Uint8Array.from([1]));
  const pixelsPerUnit = 1000;
  // At 1000 units a pixel is a unit: within 2 + 4 pixels hits, 7 misses.
  const at = (offset) => pickAlong(tree, [offset, 0, 0], [0, 0, 1], pixelsPerUnit);
  assert.equal(at(5.9), 0);
  assert.equal(at(6.1), -1);
});
