// The selected note's card: its lines for each kind of node, the depth
// control, and neighbours that fly.
import assert from "node:assert/strict";
import { test } from "node:test";

import { cardLines, mountCard } from "../../ui/brain/panels/card.js";
import { elements } from "./fake_dom.mjs";
import { document, note, studyState } from "./panels.fixture.mjs";

const ghost = { id: "Ghost", kind: "ghost", name: "Ghost", folder: "", tags: [], x: 0, y: 0, z: 0 };

function vault() {
  return studyState(
    [note("Home.md", { tags: ["start", "x"] }), note("School/Essay.md", { deadline: "2030-01-02" }), ghost, note("Far.md", { deadline: "2030-03-01" })],
    [["Home.md", "School/Essay.md"], ["School/Essay.md", "Home.md"], ["Home.md", "Ghost"], ["Far.md", "Home.md"]],
  );
}

test("the card's lines for a note, a ghost and a deadline", () => {
  const state = vault();
  const at = (id) => state.model.index.get(id);
  assert.deepEqual(
    (({ folder, tags, links }) => ({ folder, tags, links }))(cardLines(state, at("Home.md"))),
    { folder: "In the vault's root folder", tags: "#start #x", links: "2 links out, 2 in" },
  );
  assert.equal(cardLines(state, at("School/Essay.md")).links, "1 link out, 1 in · due tomorrow");
  assert.equal(cardLines(state, at("School/Essay.md")).folder, "In School");
  assert.equal(cardLines(state, at("Far.md")).links, "1 link out, 0 in", "a deadline beyond the week is not said");
  assert.equal(cardLines(state, at("Ghost")).folder, "Not a note yet: links point to it, but no file has that name.");
});

test("the card shows the selection, hides without one; neighbours fly, depth changes the state", () => {
  const state = vault();
  const card = elements(document(), "root", "name", "folder", "tags", "links", "neighbours", "open", "close", "depth");
  const opened = [];
  mountCard(card, state, { openNode: (at) => opened.push(state.model.nodes[at].id) });
  state.select(state.model.index.get("Home.md"));
  assert.equal(card.root.hidden, false);
  assert.equal(card.name.textContent, "Home");
  const neighbours = card.neighbours.children.map((row) => row.children[0]);
  assert.deepEqual(neighbours.map((button) => button.title).sort(), ["Linked from this note", "Links both ways", "Links to this note"]);
  card.open.click();
  assert.deepEqual(opened, ["Home.md"]);

  const flights = [];
  state.on("selection", ({ fly }) => flights.push(fly));
  neighbours.find((button) => button.dataset.id === "Ghost").click();
  assert.deepEqual(flights, [true]);
  assert.equal(card.open.disabled, true, "a ghost has nothing to open");

  card.depth.value = "3";
  card.depth.dispatch("change");
  assert.equal(state.depth, 3);
  state.setDepth(2);
  assert.equal(card.depth.value, "2");

  card.close.click();
  assert.equal(state.selected, -1);
  assert.equal(card.root.hidden, true);
});
