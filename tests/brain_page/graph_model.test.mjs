// The page's model of the graph: neighbourhoods by depth, tags as nodes, what
// the switches leave on screen, and the card's links in and out.
import assert from "node:assert/strict";
import { test } from "node:test";

import { buildModel, neighbourhood, nodeLinks, visibleNodes } from "../../ui/brain/graph_model.js";

const node = (id, kind = "note", tags = []) => ({
  id,
  kind,
  name: id.replace(/\.md$/, ""),
  folder: "",
  tags,
  x: id.length,
  y: 0,
  z: 0,
});

// A chain A - B - C - D - E with a branch B - F, a ghost G linked from E,
// an orphan O, and tags on A, C and O.
function chain() {
  return buildModel({
    revision: 1,
    notes: 7,
    ghosts: 1,
    links: 6,
    nodes: [
      node("A.md", "note", ["topic"]),
      node("B.md"),
      node("C.md", "note", ["Topic", "other/sub"]),
      node("D.md"),
      node("E.md"),
      node("F.md"),
      node("G", "ghost"),
      node("O.md", "note", ["lonely"]),
    ],
    edges: [
      ["A.md", "B.md"],
      ["B.md", "C.md"],
      ["D.md", "C.md"],
      ["D.md", "E.md"],
      ["B.md", "F.md"],
      ["E.md", "G"],
    ],
  });
}

const names = (model, marks) => model.nodes.filter((_, at) => marks[at]).map((n) => n.name);
const at = (model, id) => model.nodes.findIndex((n) => n.id === id);

test("the neighbourhood grows one ring of links per step of depth", () => {
  const model = chain();
  const shown = visibleNodes(model, { showTags: false });
  const cases = [
    [1, ["A", "B", "C", "F"]],
    [2, ["A", "B", "C", "D", "F"]],
    [3, ["A", "B", "C", "D", "E", "F"]],
  ];
  // Links count both ways: D links to C, and C's neighbourhood holds D.
  for (const [depth, expected] of cases) {
    assert.deepEqual(names(model, neighbourhood(model, at(model, "B.md"), depth, shown)), expected, `depth ${depth}`);
  }
});

test("the neighbourhood never passes through a hidden node", () => {
  const model = chain();
  const shown = visibleNodes(model, { showTags: false });
  shown[at(model, "D.md")] = 0;
  assert.deepEqual(names(model, neighbourhood(model, at(model, "C.md"), 3, shown)), ["A", "B", "C", "F"]);
  // Nothing selected, or a hidden start: nothing is near.
  assert.deepEqual(names(model, neighbourhood(model, -1, 2, shown)), []);
  assert.deepEqual(names(model, neighbourhood(model, at(model, "D.md"), 2, shown)), []);
});

test("tags become nodes tied to their notes, shown only when asked for", () => {
  const model = chain();
  const tags = model.nodes.slice(model.documentNodes);
  // "topic" and "Topic" are one tag, named as first written.
  assert.deepEqual(
    tags.map((tag) => [tag.name, tag.kind]),
    [
      ["#topic", "tag"],
      ["#other/sub", "tag"],
      ["#lonely", "tag"],
    ],
  );
  const topic = at(model, "#topic");
  assert.deepEqual(model.neighbours[topic].map((other) => model.nodes[other].name), ["A", "C"]);
  // A tag sits near its notes: above the middle of A and C.
  const [a, c] = [at(model, "A.md"), at(model, "C.md")];
  assert.equal(model.positions[topic * 3], (model.positions[a * 3] + model.positions[c * 3]) / 2);

  const without = visibleNodes(model, { showTags: false });
  const withTags = visibleNodes(model, { showTags: true });
  assert.equal(without[topic], 0);
  assert.equal(withTags[topic], 1);
  // Through a shown tag, A and C are two steps apart.
  assert.ok(neighbourhood(model, a, 2, withTags)[c]);
  assert.ok(!neighbourhood(model, a, 1, withTags)[c]);
});

test("a note tied only to a tag is still an orphan for the switch", () => {
  const model = chain();
  const shown = visibleNodes(model, { hideOrphans: true, showTags: true });
  assert.equal(shown[at(model, "O.md")], 0);
  assert.equal(shown[at(model, "#lonely")], 1);
});

test("the card counts links out and in apart from tags, and lists shown neighbours by name", () => {
  const model = chain();
  const shown = visibleNodes(model, { showTags: true });
  const links = nodeLinks(model, at(model, "C.md"), shown);
  assert.equal(links.out, 0);
  assert.equal(links.in, 2);
  assert.deepEqual(
    links.neighbours.map(({ at: other, out, in: into }) => [model.nodes[other].name, out, into]),
    [
      ["#other/sub", false, false],
      ["#topic", false, false],
      ["B", false, true],
      ["D", false, true],
    ],
  );
  const b = nodeLinks(model, at(model, "B.md"), shown);
  assert.deepEqual([b.out, b.in], [2, 1]);
});

test("a link both ways and a link to itself", () => {
  const model = buildModel({
    revision: 1,
    nodes: [node("A.md"), node("B.md")],
    edges: [
      ["A.md", "B.md"],
      ["B.md", "A.md"],
      ["A.md", "A.md"],
    ],
  });
  const shown = visibleNodes(model, {});
  const links = nodeLinks(model, 0, shown);
  assert.deepEqual([links.out, links.in], [1, 1]);
  assert.deepEqual(links.neighbours, [{ at: 1, out: true, in: true }]);
});
