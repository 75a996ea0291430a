// The colour groups panel: the legend isolates a group and says which is
// pressed; the editor refuses what it can't keep and adds and removes groups.
import assert from "node:assert/strict";
import { test } from "node:test";

import { mountGroups, ruleProblem } from "../../ui/brain/panels/groups.js";
import { MAX_RULES } from "../../ui/brain/view_settings.js";
import { elements } from "./fake_dom.mjs";
import { document, note, studyState } from "./panels.fixture.mjs";

function mounted() {
  const state = studyState([note("School/Biology/Cells.md", { tags: ["exam"] }), note("School/History/Rome.md"), note("Home.md")]);
  const doc = document();
  const legend = doc.createElement("ul");
  const rules = elements(doc, "list", "form", "query", "colour", "problem");
  mountGroups({ legend, rules }, state);
  state.setRules([]);
  return { state, legend, rules };
}

const pressed = (legend) =>
  legend.querySelectorAll("button").map((button) => `${button.querySelector(".folder").textContent}:${button.getAttribute("aria-pressed")}`);

test("why a group can't be added", () => {
  const full = Array.from({ length: MAX_RULES }, (_, i) => ({ query: `tag:#t${i}`, colour: "#000000" }));
  const cases = [
    [[], "tag:#exam", ""],
    [[{ query: "tag:#exam", colour: "#000000" }], "tag:#exam", "There is already a group for tag:#exam."],
    [full, "tag:#more", `You can keep up to ${MAX_RULES} groups; remove one first.`],
  ];
  for (const [rules, query, problem] of cases) assert.equal(ruleProblem(rules, query), problem, query);
  assert.equal(ruleProblem([], "   "), "Type what the group holds, for example path:School or tag:#exam.");
  assert.equal(ruleProblem([], "path:\"School"), "A quote in the group's query isn't closed.");
});

test("a legend entry isolates its group, pressed; again releases it", () => {
  const { state, legend } = mounted();
  state.setSwitches({ hideGhosts: false }); // shows the legend
  const biology = legend.querySelectorAll("button").find((button) => button.querySelector(".folder").textContent === "Biology");
  biology.click();
  assert.ok(state.isolated !== null);
  assert.ok(pressed(legend).includes("Biology:true"));
  assert.equal(pressed(legend).filter((entry) => entry.endsWith(":true")).length, 1);
  biology.click();
  assert.equal(state.isolated, null);
  assert.ok(pressed(legend).every((entry) => entry.endsWith(":false")));
});

test("the editor adds a group, says what is wrong with another, and removes one", () => {
  const { state, rules } = mounted();
  rules.query.value = " tag:#exam ";
  rules.colour.value = "#FF0000";
  const submitted = rules.form.dispatch("submit");
  assert.equal(submitted.defaultPrevented, true);
  assert.deepEqual(state.rules, [{ query: "tag:#exam", colour: "#ff0000" }]);
  assert.equal(rules.query.value, "");
  assert.equal(rules.list.children.length, 1);

  rules.query.value = "tag:#exam";
  rules.form.dispatch("submit");
  assert.equal(rules.problem.textContent, "There is already a group for tag:#exam.");
  assert.equal(rules.query.value, "tag:#exam", "kept for mending");
  assert.equal(state.rules.length, 1);

  rules.list.children[0].querySelector("button").click();
  assert.deepEqual(state.rules, []);
  assert.equal(rules.list.children.length, 0);
});
