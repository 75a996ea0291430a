// The time-lapse control: how long a film of so many days runs, which day
// shows when, and the button and day it keeps.
import assert from "node:assert/strict";
import { test } from "node:test";

import { filmDuration, filmIndex, mountTimelapse } from "../../ui/brain/panels/timelapse.js";
import { elements } from "./fake_dom.mjs";
import { document, note, studyState } from "./panels.fixture.mjs";

test("a tenth of a second a day, within 4 to 15 seconds", () => {
  for (const [days, ms] of [[1, 4000], [40, 4000], [41, 4100], [150, 15000], [10000, 15000]]) {
    assert.equal(filmDuration(days), ms, `${days} days`);
  }
});

test("the day shown runs from the first to the last and stays there", () => {
  const cases = [[0, 0], [999, 0], [1000, 1], [3999, 3], [4000, 3], [9000, 3]];
  for (const [elapsed, index] of cases) assert.equal(filmIndex(elapsed, 4000, 4), index, `${elapsed} ms`);
});

test("play, a day, stop: the button and the day follow the film", () => {
  const doc = document();
  const frames = [];
  doc.defaultView = { performance: { now: () => 0 }, requestAnimationFrame: (step) => frames.push(step), cancelAnimationFrame: () => {} };
  const state = studyState([note("A.md", { created: "2025-01-01" }), note("B.md", { created: "2025-01-03" })]);
  const { play, date } = elements(doc, "play", "date");
  mountTimelapse({ play, date }, state, { canDraw: true });
  play.click();
  assert.equal(play.textContent, "Stop time-lapse");
  assert.equal(play.getAttribute("aria-pressed"), "true");
  assert.equal(date.hidden, false);
  frames.shift()(2100); // past half of four seconds: the second day
  assert.equal(date.textContent, "3 Jan 2025");
  assert.equal(state.film.index, 1);
  play.click();
  assert.equal(state.film, null);
  assert.equal(play.textContent, "Play time-lapse");
  assert.equal(date.hidden, true);
});

test("no day a note was made: nothing to play, and said so", () => {
  const doc = document();
  const state = studyState([note("A.md")]);
  const told = [];
  state.on("notice", ({ sentence }) => told.push(sentence));
  const { play, date } = elements(doc, "play", "date");
  mountTimelapse({ play, date }, state, { canDraw: true });
  play.click();
  assert.equal(state.film, null);
  assert.deepEqual(told, ["None of these notes has a day it was made, so there is no time-lapse to play."]);
});
