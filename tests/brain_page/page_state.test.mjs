// The page's one state: what a new graph keeps, what the switches and the
// groups change, what is lit, the deadlines as days pass, the time-lapse,
// and which topics each change announces.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createPageState } from "../../ui/brain/page_state.js";
import { filmDays } from "../../ui/brain/timelapse.js";

const note = (id, extra = {}) => ({ id, kind: "note", name: id.replace(/\.md$/, ""), folder: "", tags: [], x: 0, y: 0, z: 0, ...extra });

// A - B - C, a ghost G linked from C, an orphan O tagged #t.
function graph(revision = 1, extra = {}) {
  return {
    revision,
    nodes: [
      note("A.md", { folder: "One" }),
      note("B.md", { folder: "One", deadline: "2030-01-03" }),
      note("C.md", { folder: "Two", deadline: "2029-12-30" }),
      { id: "G", kind: "ghost", name: "G", folder: "", tags: [], x: 0, y: 0, z: 0 },
      note("O.md", { tags: ["t"] }),
      ...(extra.nodes ?? []),
    ],
    edges: [["A.md", "B.md"], ["B.md", "C.md"], ["C.md", "G"], ...(extra.edges ?? [])],
  };
}

// Every topic announced, in order.
function record(state) {
  const heard = [];
  for (const topic of ["graph", "shown", "look", "hover", "selection", "deadlines", "rules", "switches", "labels", "depth", "film", "notice", "remember"]) {
    state.on(topic, (detail) => heard.push(detail?.fly ? `${topic}:fly` : topic));
  }
  return heard;
}

const ids = (state, flags) => state.model.nodes.filter((_, at) => flags[at]).map((node) => node.id);

test("a newer graph keeps the selection and hover by id; an older one is dropped unheard", () => {
  const state = createPageState({ today: "2030-01-01" });
  state.accept(graph(1));
  state.select(state.model.index.get("C.md"));
  state.hover(state.model.index.get("A.md"));
  const heard = record(state);
  assert.equal(state.accept(graph(1)), false);
  assert.deepEqual(heard, []);

  // The new graph puts a note first: every index moves by one.
  assert.equal(state.accept(graph(2, { nodes: [note("0 first.md")] })), true);
  assert.equal(state.model.nodes[state.selected].id, "C.md");
  assert.equal(state.model.nodes[state.hovered].id, "A.md");
  assert.deepEqual(heard, ["graph", "deadlines", "shown"]);
});

test("a switch hides nodes, and a selection or hover on one of them goes", () => {
  const state = createPageState();
  state.accept(graph());
  state.select(state.model.index.get("G"));
  state.hover(state.model.index.get("G"));
  const heard = record(state);
  state.setSwitches({ hideGhosts: true });
  assert.deepEqual(ids(state, state.shown), ["A.md", "B.md", "C.md", "O.md"]);
  assert.equal(state.selected, -1);
  assert.equal(state.hovered, -1);
  assert.deepEqual(heard, ["switches", "remember", "shown"]);
  // Following Obsidian changes nothing on screen.
  heard.length = 0;
  state.setSwitches({ followObsidian: true });
  assert.deepEqual(heard, ["switches", "remember"]);
});

test("what is lit: the focus with its depth when selected, one link when hovered, and an isolated group", () => {
  const state = createPageState();
  state.accept(graph());
  const at = (id) => state.model.index.get(id);
  const bright = () => ids(state, state.look().dim.map((dim) => 1 - dim));
  state.hover(at("A.md"));
  assert.deepEqual(bright(), ["A.md", "B.md"]);
  state.setDepth(2);
  assert.deepEqual(bright(), ["A.md", "B.md"], "hovering lights one link whatever the depth");
  state.select(at("A.md"));
  assert.deepEqual(bright(), ["A.md", "B.md", "C.md"]);
  state.clearSelection();
  state.hover(-1);
  assert.equal(state.look().dim, null);

  const two = state.model.legend.find((entry) => entry.label === "Two").key;
  state.isolate(two);
  assert.deepEqual(bright(), ["C.md"]);
  state.isolate(two);
  assert.equal(state.isolated, null);
  assert.equal(state.look().dim, null);
});

test("an isolated group whose entry goes (tags hidden again) is isolated no more", () => {
  const state = createPageState();
  state.accept(graph());
  state.setSwitches({ showTags: true });
  assert.ok(state.legend().some((entry) => entry.key === "tag"));
  state.isolate("tag");
  state.setSwitches({ showTags: false });
  assert.equal(state.isolated, null);
  assert.ok(!state.legend().some((entry) => entry.key === "tag"));
});

test("deadlines glow by today's distance, and a new day moves them; the same day changes nothing", () => {
  const state = createPageState({ today: "2030-01-01" });
  state.accept(graph());
  const glow = (id) => state.deadlines[state.model.index.get(id)];
  assert.ok(glow("B.md") > 0 && glow("B.md") < 1, "due in two days");
  assert.equal(glow("C.md"), -1, "overdue");
  assert.equal(glow("A.md"), 0);
  const heard = record(state);
  state.setToday("2030-01-01");
  assert.deepEqual(heard, []);
  state.setToday("2030-01-03");
  assert.equal(glow("B.md"), 1, "due today");
  assert.deepEqual(heard, ["deadlines", "look"]);
});

test("the groups of the student recolour and announce themselves, and are remembered", () => {
  const state = createPageState();
  state.accept(graph());
  const before = state.model.colours[state.model.index.get("O.md")];
  const heard = record(state);
  state.setRules([{ query: "tag:#t", colour: "#ff0000" }]);
  assert.notEqual(state.model.colours[state.model.index.get("O.md")], before);
  assert.deepEqual(heard, ["rules", "shown", "remember"]);
});

test("the time-lapse shows its days, and a new graph or a stop brings back what the switches leave", () => {
  const state = createPageState();
  const dated = graph();
  dated.nodes.forEach((node, at) => node.kind === "note" && (node.created = at < 2 ? "2025-01-01" : "2025-01-02"));
  state.accept(dated);
  const film = filmDays(state.model);
  const heard = record(state);
  state.startFilm(film);
  state.showFilmDay(0);
  state.showFilmDay(0);
  assert.deepEqual(heard, ["film", "film"], "one announcement a day");
  assert.deepEqual(ids(state, state.shown), ["A.md", "B.md"]);
  state.stopFilm();
  assert.equal(state.film, null);
  assert.deepEqual(ids(state, state.shown), ids(state, state.base));
  state.startFilm(film);
  state.accept(graph(2));
  assert.equal(state.film, null);
});

test("a listener stops hearing once it unsubscribes", () => {
  const state = createPageState();
  let heard = 0;
  const stop = state.on("notice", () => (heard += 1));
  state.tell("one");
  stop();
  state.tell("two");
  assert.equal(heard, 1);
});
