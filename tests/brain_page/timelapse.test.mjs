// The time-lapse's order: notes by the day they were made, everything else
// with its first note, links once both ends are there.
import assert from "node:assert/strict";
import { test } from "node:test";

import { buildModel, visibleNodes } from "../../ui/brain/graph_model.js";
import { filmDays, shownOnDay } from "../../ui/brain/timelapse.js";

const node = (id, kind, created) => ({ id, kind, name: id, folder: "", tags: [], x: 0, y: 0, z: 0, created });

function vault() {
  return buildModel({
    revision: 1,
    nodes: [
      node("Old.md", "note", "2025-09-01"),
      node("Mid.md", "note", "2025-10-15"),
      node("Also mid.md", "note", "2025-10-15"),
      node("New.md", "note", "2026-01-02"),
      node("Undated.md", "note", undefined),
      node("Wrong.md", "note", "2025-02-30"),
      node("pic.png", "attachment", undefined),
      node("Ghost", "ghost", undefined),
      node("Lone ghost", "ghost", undefined),
    ],
    edges: [
      ["Mid.md", "pic.png"],
      ["New.md", "pic.png"],
      ["New.md", "Ghost"],
      ["Old.md", "Mid.md"],
    ],
  });
}

test("each node appears on its day: notes when made, the rest with their first note", () => {
  const model = vault();
  const film = filmDays(model);
  assert.deepEqual(film.days, ["2025-09-01", "2025-10-15", "2026-01-02"]);
  const appears = Object.fromEntries(model.nodes.map((n, at) => [n.id, film.days[film.appear[at]]]));
  assert.deepEqual(appears, {
    "Old.md": "2025-09-01",
    "Mid.md": "2025-10-15",
    "Also mid.md": "2025-10-15",
    "New.md": "2026-01-02",
    // No day of its own (or no real one): on the last day.
    "Undated.md": "2026-01-02",
    "Wrong.md": "2026-01-02",
    // With the first note that links to it.
    "pic.png": "2025-10-15",
    Ghost: "2026-01-02",
    "Lone ghost": "2026-01-02",
  });
});

test("what is on screen on a day keeps to what the switches show", () => {
  const model = vault();
  const film = filmDays(model);
  const shown = visibleNodes(model, { hideGhosts: true });
  const onDay = (index) => model.nodes.filter((_, at) => shownOnDay(film, shown, index)[at]).map((n) => n.id);
  assert.deepEqual(onDay(0), ["Old.md"]);
  assert.deepEqual(onDay(1), ["Old.md", "Mid.md", "Also mid.md", "pic.png"]);
  assert.equal(onDay(2).length, 7);
  assert.ok(!onDay(2).includes("Ghost"));
});

test("a vault without any dated note has no film", () => {
  const model = buildModel({ revision: 1, nodes: [node("A.md", "note", undefined)], edges: [] });
  assert.deepEqual(filmDays(model).days, []);
});
