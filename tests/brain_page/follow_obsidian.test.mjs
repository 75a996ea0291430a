// Following Obsidian: the open note is selected and flown to while the
// switch is on; one not in the graph yet is followed once it is; a hidden
// one is told; turning the switch on asks Obsidian at once.
import assert from "node:assert/strict";
import { test } from "node:test";

import { mountFollowObsidian } from "../../ui/brain/follow_obsidian.js";
import { createPageState } from "../../ui/brain/page_state.js";
import { note } from "./panels.fixture.mjs";

const graph = (revision, ids) => ({ revision, nodes: ids.map((id) => note(id)), edges: [] });

test("follows only while on; a note not there yet is followed when a graph brings it", () => {
  const state = createPageState();
  state.accept(graph(1, ["A.md", "B.md"]));
  const following = mountFollowObsidian(state, { ask: async () => null });
  const flights = [];
  state.on("selection", ({ fly }) => flights.push([state.model.nodes[state.selected]?.id, fly]));

  following.follow("A.md");
  assert.deepEqual(flights, [], "off");
  state.setSwitches({ followObsidian: true });
  following.follow("A.md");
  following.follow("New.md");
  assert.deepEqual(flights, [["A.md", true]]);
  state.accept(graph(2, ["A.md", "B.md", "New.md"]));
  following.graphArrived();
  assert.deepEqual(flights.at(-1), ["New.md", true]);
  following.graphArrived();
  assert.equal(flights.length, 2, "followed once");
});

test("a hidden note is told; the switch turned on asks Obsidian", async () => {
  const state = createPageState();
  state.accept({ revision: 1, nodes: [note("A.md"), note("Orphan.md")], edges: [["A.md", "A.md"]] });
  let asked = 0;
  const following = mountFollowObsidian(state, { ask: async () => ((asked += 1), "Orphan.md") });
  const told = [];
  state.on("notice", ({ sentence }) => told.push(sentence));
  state.setSwitches({ hideOrphans: true });
  state.setSwitches({ followObsidian: true });
  assert.equal(asked, 1);
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(told, ['"Orphan" is open in Obsidian but hidden by the switches.']);
  assert.equal(state.selected, -1);
  state.setSwitches({ hideGhosts: true });
  assert.equal(asked, 1, "asked only when the switch turns on");
  following.follow(42);
  assert.equal(state.selected, -1, "no id, nothing followed");
});
