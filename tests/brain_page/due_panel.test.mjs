// The Due soon panel: entries by day with the note's name, its class and
// its day; long overdue lists cut; a click flies to a shown note only.
import assert from "node:assert/strict";
import { test } from "node:test";

import { MAX_OVERDUE_LISTED, mountDue } from "../../ui/brain/panels/due.js";
import { elements } from "./fake_dom.mjs";
import { document, note, studyState } from "./panels.fixture.mjs";

const LONG = "Art History 101: Baroque to Modern";

function mounted(nodes, edges) {
  const state = studyState(nodes, edges);
  const due = elements(document(), "soon", "none", "overdue", "overdueTitle");
  mountDue(due, state);
  state.setToday("2030-01-02"); // a new day lists again
  state.setToday("2030-01-01");
  return { state, due };
}

const rows = (list) =>
  list.children.map((row) => {
    const button = row.children[0];
    if (!button) return row.textContent;
    const [name, course, when] = [".due-name", ".due-course", ".due-day"].map((c) => button.querySelector(c));
    return [name.textContent, course.textContent, when.textContent, course.title];
  });

test("entries by day: the note's name, its class whole on hover, and its day", () => {
  const { due } = mounted([
    note(`School/${LONG}/Assignments/Discussion 3.md`, { deadline: "2030-01-02" }),
    note("School/History/Essay.md", { deadline: "2030-01-01" }),
    note("School/History/Later.md", { deadline: "2030-01-20" }),
    note("School/Calculus/Limits.md", { deadline: "2029-12-29" }),
    note("School/Calculus/Series.md"),
  ]);
  assert.deepEqual(rows(due.soon), [
    ["Essay", "History", "today", "History"],
    ["Discussion 3", LONG, "tomorrow", LONG],
  ]);
  assert.equal(due.none.hidden, true);
  assert.deepEqual(rows(due.overdue).map(([name]) => name), ["Limits"]);
  assert.equal(due.overdue.hidden, false);
  assert.equal(due.overdueTitle.hidden, false);
});

test("nothing due: the quiet line, and no overdue list", () => {
  const { due } = mounted([note("A.md"), note("B.md", { deadline: "2030-02-01" })]);
  assert.deepEqual(rows(due.soon), []);
  assert.equal(due.none.hidden, false);
  assert.equal(due.overdue.hidden, true);
  assert.equal(due.overdueTitle.hidden, true);
});

test("only the latest overdue ones are listed, after a line counting the rest", () => {
  const nodes = [];
  for (let i = 0; i < MAX_OVERDUE_LISTED + 5; i += 1) {
    nodes.push(note(`Old ${String(i).padStart(3, "0")}.md`, { deadline: "2029-12-01" }));
  }
  const { due } = mounted(nodes);
  assert.equal(due.overdue.children.length, MAX_OVERDUE_LISTED + 1);
  assert.equal(due.overdue.children[0].textContent, "and 5 more, longer overdue");
  assert.equal(rows(due.overdue).at(-1)[0], `Old ${MAX_OVERDUE_LISTED + 4}`);
});

test("a click flies to a shown note; a hidden one is told, not selected", () => {
  const { state, due } = mounted([note("Shown.md", { deadline: "2030-01-01" }), note("Orphan.md", { deadline: "2030-01-02" }), note("Other.md")], [["Shown.md", "Other.md"]]);
  const told = [];
  const flights = [];
  state.on("notice", ({ sentence }) => told.push(sentence));
  state.on("selection", ({ fly }) => flights.push([state.model.nodes[state.selected]?.id, fly]));
  state.setSwitches({ hideOrphans: true });
  const [shown, orphan] = due.soon.children.map((row) => row.children[0]);
  orphan.click();
  assert.deepEqual(told, ['"Orphan" is hidden by the switches.']);
  assert.deepEqual(flights, []);
  shown.click();
  assert.deepEqual(flights, [["Shown.md", true]]);
});
