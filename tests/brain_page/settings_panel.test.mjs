// Remembered settings: a saved look is given back to the state without
// saving it again; once the first graph is in, a change is saved a moment
// later, many changes once.
import assert from "node:assert/strict";
import { mock, test } from "node:test";

import { createPageState } from "../../ui/brain/page_state.js";
import { currentSettings, mountSettings } from "../../ui/brain/panels/settings.js";

const saved = {
  switches: { hideGhosts: true, hideAttachments: false, hideOrphans: true, showTags: false, followObsidian: true },
  rules: [{ query: "tag:#exam", colour: "#ff0000" }],
  labels: "nearby",
  depth: 3,
  camera: null,
};

test("a saved look comes back into the state, unsaved; later changes are saved once, after a pause", async () => {
  mock.timers.enable({ apis: ["setTimeout"] });
  try {
    const state = createPageState();
    const saves = [];
    const settings = mountSettings(state, { view: null, save: async (look) => saves.push(look) });
    settings.restore(saved);
    assert.deepEqual(currentSettings(state, null), saved);
    mock.timers.tick(1000);
    assert.deepEqual(saves, [], "giving back is no change");

    settings.restored();
    state.setDepth(1);
    state.setLabelMode("all");
    mock.timers.tick(399);
    assert.deepEqual(saves, []);
    mock.timers.tick(1);
    await Promise.resolve();
    assert.equal(saves.length, 1);
    assert.deepEqual(saves[0], { ...saved, depth: 1, labels: "all" });
    await Promise.resolve();
    assert.deepEqual(settings.lastSaved(), saves[0]);
  } finally {
    mock.timers.reset();
  }
});

test("a save that fails is told", async () => {
  mock.timers.enable({ apis: ["setTimeout"] });
  try {
    const state = createPageState();
    const told = [];
    state.on("notice", ({ sentence }) => told.push(sentence));
    const settings = mountSettings(state, { view: null, save: () => Promise.reject("Couldn't save the view.") });
    settings.restored();
    state.setDepth(2);
    mock.timers.tick(400);
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(told, ["Couldn't save the view."]);
    assert.equal(settings.lastSaved(), null);
  } finally {
    mock.timers.reset();
  }
});
