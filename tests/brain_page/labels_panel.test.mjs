// Which notes get a label: the focus and its shown neighbours first, then
// the nearest ones ahead of the eye or the most linked, within the limits.
import assert from "node:assert/strict";
import { test } from "node:test";

import { MAX_LABELS, labelled, mostLinked, nearest } from "../../ui/brain/panels/labels.js";
import { note, studyState } from "./panels.fixture.mjs";

// A hub linked to 50 spokes along the x axis, and a pair far behind.
function star() {
  const nodes = [note("Hub.md", { x: 0 })];
  const edges = [];
  for (let i = 1; i <= 50; i += 1) {
    nodes.push(note(`S${i}.md`, { x: i }));
    edges.push(["Hub.md", `S${i}.md`]);
  }
  nodes.push(note("Back.md", { x: -100 }), note("Pair.md", { x: -101 }));
  edges.push(["Back.md", "Pair.md"]);
  return studyState(nodes, edges);
}

test("the focus and its shown neighbours first, at most the hover limit, then the chosen ones once", () => {
  const state = star();
  const { model } = state;
  const at = (id) => model.index.get(id);
  const shown = Uint8Array.from(state.shown);
  shown[at("S1.md")] = 0;
  const wanted = labelled(model, shown, at("Hub.md"), [at("Back.md"), at("S2.md"), at("S1.md")]);
  assert.equal(wanted[0], at("Hub.md"));
  assert.ok(!wanted.includes(at("S1.md")), "hidden ones never");
  assert.equal(wanted.filter((node) => node === at("S2.md")).length, 1, "once each");
  assert.equal(wanted.at(-1), at("Back.md"));
  assert.equal(wanted.length, MAX_LABELS.hover + 1);
  assert.deepEqual(labelled(model, shown, -1, []), []);
});

test("all: the most linked first, ties by order", () => {
  const state = star();
  const ids = mostLinked(state.model, state.shown, 3).map((at) => state.model.nodes[at].id);
  assert.deepEqual(ids, ["Hub.md", "S1.md", "S2.md"]);
  assert.equal(mostLinked(state.model, state.shown, 100).length, state.shown.filter(Boolean).length);
});

test("nearby: nearest first, nothing behind the eye", () => {
  const state = star();
  const eye = { x: 10.2, y: 0, z: 0 };
  const ids = nearest(state.model, state.shown, eye, { x: 1, y: 0, z: 0 }, 3).map((at) => state.model.nodes[at].id);
  assert.deepEqual(ids, ["S11.md", "S12.md", "S13.md"]);
  const back = nearest(state.model, state.shown, eye, { x: -1, y: 0, z: 0 }, 100).map((at) => state.model.nodes[at].id);
  assert.equal(back[0], "S10.md");
  assert.ok(!back.includes("S11.md"));
});
