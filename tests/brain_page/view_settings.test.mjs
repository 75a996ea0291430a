// Settings read back from the engine: what is sound is kept, anything else
// falls back to the defaults, so an old or damaged file never stops the page.
import assert from "node:assert/strict";
import { test } from "node:test";

import { MAX_RULES, defaultViewSettings, readViewSettings } from "../../ui/brain/view_settings.js";

test("nothing saved, or not an object, gives the defaults", () => {
  for (const saved of [null, undefined, 3, "text", [], true]) {
    assert.deepEqual(readViewSettings(saved), defaultViewSettings(), JSON.stringify(saved));
  }
});

test("a whole saved look comes back as it was", () => {
  const saved = {
    switches: { hideGhosts: true, hideAttachments: false, hideOrphans: true, showTags: true, followObsidian: true },
    rules: [
      { query: "path:School/Biology", colour: "#22C55E" },
      { query: "tag:#exam", colour: "#ef4444" },
    ],
    labels: "nearby",
    depth: 3,
    camera: { position: [1, 2, 3], target: [0, 0, 0] },
  };
  assert.deepEqual(readViewSettings(saved), {
    ...saved,
    rules: [
      { query: "path:School/Biology", colour: "#22c55e" },
      { query: "tag:#exam", colour: "#ef4444" },
    ],
  });
});

test("each unsound part falls back on its own", () => {
  const cases = [
    [{ switches: { hideGhosts: "yes", showTags: true, extra: true } }, "switches", { ...defaultViewSettings().switches, showTags: true }],
    [{ labels: "everything" }, "labels", "hover"],
    [{ depth: 4 }, "depth", 1],
    [{ depth: "2" }, "depth", 1],
    [{ camera: { position: [1, 2], target: [0, 0, 0] } }, "camera", null],
    [{ camera: { position: [1, 2, null], target: [0, 0, 0] } }, "camera", null],
    // A camera on its own target can't look anywhere.
    [{ camera: { position: [1, 1, 1], target: [1, 1, 1] } }, "camera", null],
    [
      {
        rules: [
          { query: "path:", colour: "#ffffff" },
          { query: "tag:#ok", colour: "red" },
          { query: "file:kept", colour: "#0000ff" },
          "path:School",
          null,
        ],
      },
      "rules",
      [{ query: "file:kept", colour: "#0000ff" }],
    ],
  ];
  for (const [saved, part, expected] of cases) {
    const settings = readViewSettings(saved);
    assert.deepEqual(settings[part], expected, JSON.stringify(saved));
  }
});

test("no more rules than the panel keeps", () => {
  const rules = Array.from({ length: MAX_RULES + 5 }, (_, n) => ({ query: `path:F${n}`, colour: "#123456" }));
  const read = readViewSettings({ rules });
  assert.equal(read.rules.length, MAX_RULES);
  assert.equal(read.rules[0].query, "path:F0");
});
