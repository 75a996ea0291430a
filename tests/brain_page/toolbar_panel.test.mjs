// The toolbar: search suggestions, Enter flies to the best match or says
// there is none, Escape clears; the switches change the state and show it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { SWITCH_NAMES } from "../../ui/brain/page_state.js";
import { mountToolbar } from "../../ui/brain/panels/toolbar.js";
import { elements } from "./fake_dom.mjs";
import { document, note, studyState } from "./panels.fixture.mjs";

function mounted() {
  const doc = document();
  const state = studyState(
    [note("School/Rome.md"), note("School/Romania.md"), note("Home.md"), { id: "Romance", kind: "ghost", name: "Romance", folder: "", tags: [], x: 0, y: 0, z: 0 }],
    [["Home.md", "Romance"], ["Home.md", "School/Rome.md"]],
  );
  const bar = { ...elements(doc, "search", "suggestions"), switches: elements(doc, ...SWITCH_NAMES) };
  mountToolbar(bar, state);
  return { state, bar };
}

test("suggestions name notes by path and say what the others are", () => {
  const { bar } = mounted();
  bar.search.value = "rom";
  bar.search.dispatch("input");
  const options = bar.suggestions.children.map((option) => [option.value, option.label]);
  assert.deepEqual(options.sort(), [["Romance", "unresolved"], ["School/Romania", "School"], ["School/Rome", "School"]]);
});

test("Enter flies to the best match, or says none matches; Escape clears", () => {
  const { state, bar } = mounted();
  const told = [];
  state.on("notice", ({ sentence }) => told.push(sentence));
  bar.search.value = "Rome";
  const enter = bar.search.dispatch("keydown", { key: "Enter" });
  assert.equal(enter.defaultPrevented, true);
  assert.equal(state.model.nodes[state.selected].id, "School/Rome.md");
  // The same words picked from the suggestions fly nowhere again.
  let flights = 0;
  state.on("selection", () => (flights += 1));
  bar.search.dispatch("change");
  assert.equal(flights, 0);

  bar.search.value = "Nowhere";
  bar.search.dispatch("keydown", { key: "Enter" });
  assert.equal(told.at(-1), 'No note matches "Nowhere".');
  bar.search.dispatch("keydown", { key: "Escape" });
  assert.equal(bar.search.value, "");
  assert.equal(state.selected, -1);
});

test("a switch changes the state, and the state's switches show on the boxes", () => {
  const { state, bar } = mounted();
  bar.switches.hideGhosts.checked = true;
  bar.switches.hideGhosts.dispatch("change");
  assert.equal(state.switches.hideGhosts, true);
  assert.ok(!state.shown[state.model.index.get("Romance")]);
  state.setSwitches({ showTags: true, hideGhosts: false });
  assert.equal(bar.switches.showTags.checked, true);
  assert.equal(bar.switches.hideGhosts.checked, false);
});
