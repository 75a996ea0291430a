// Colour groups: folders split where one holds more than half of the notes,
// the student's rules in their order, and the queries those rules are made of.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  GHOST_COLOUR,
  OTHER_COLOUR,
  PALETTE,
  colourGroups,
  folderGrouping,
  parseGroupQuery,
  queryMatches,
} from "../../ui/brain/colour_groups.js";

const note = (id, tags = []) => {
  const slash = id.lastIndexOf("/");
  return {
    id,
    kind: "note",
    name: id.slice(slash + 1).replace(/\.md$/, ""),
    folder: slash < 0 ? "" : id.slice(0, slash),
    tags,
  };
};
const ghost = (name) => ({ id: name, kind: "ghost", name, folder: "", tags: [] });
const attachment = (id) => ({ ...note(id), kind: "attachment", name: id.slice(id.lastIndexOf("/") + 1) });

// A synced vault: three classes under School hold most notes.
const SYNCED = [
  note("School/Biology 101/Pages/Cells.md"),
  note("School/Biology 101/Pages/DNA.md"),
  note("School/Biology 101/Assignments/Lab 1.md"),
  note("School/History/Pages/Rome.md"),
  note("School/History/Assignments/Essay.md"),
  note("School/Calculus/Limits.md"),
  note("School/Due dates.md"),
  note("Daily/2026-06-01.md"),
  note("Home.md"),
  attachment("School/Biology 101/Files/cell.png"),
  ghost("Missing"),
];

test("a folder with more than half of the notes is split, one group per class", () => {
  const { groups, groupOf } = colourGroups(SYNCED);
  const legend = groups.map((group) => `${group.label} ${group.count}`);
  assert.deepEqual(legend, [
    "Biology 101 4",
    "History 2",
    // Ties by path: the root, Daily, School, School/Calculus.
    "Vault root 1",
    "Daily 1",
    "School 1",
    "Calculus 1",
    "Unresolved 1",
  ]);
  // The attachment goes with its class; notes right in School keep School.
  const label = (id) => groups[groupOf[SYNCED.findIndex((node) => node.id === id)]].label;
  assert.equal(label("School/Biology 101/Files/cell.png"), "Biology 101");
  assert.equal(label("School/Due dates.md"), "School");
  assert.equal(groups.at(-1).colour, GHOST_COLOUR);
  // Each folder group its own colour.
  const colours = groups.slice(0, -1).map((group) => group.colour);
  assert.equal(new Set(colours).size, colours.length);
});

test("splitting goes as deep as needed, and stops at exactly half", () => {
  const cases = [
    // One class holding everything: split down to its own subfolders.
    [["S/Bio/Pages/a.md", "S/Bio/Pages/b.md", "S/Bio/Files/c.md"], { "S/Bio/Pages": "S/Bio/Pages", "S/Bio/Files": "S/Bio/Files" }],
    // Exactly half is not more than half.
    [["A/x/1.md", "A/y/2.md", "B/3.md", "B/4.md"], { "A/x": "A", B: "B" }],
    // A big folder with no subfolders stays one group.
    [["Big/1.md", "Big/2.md", "Big/3.md", "Other/4.md"], { Big: "Big", Other: "Other" }],
    // The root is never a group to split.
    [["1.md", "2.md", "3.md", "Sub/4.md"], { "": "", Sub: "Sub" }],
  ];
  for (const [ids, expected] of cases) {
    const grouping = folderGrouping(ids.map((id) => note(id)));
    for (const [folder, group] of Object.entries(expected)) assert.equal(grouping(folder), group, `${ids} ${folder}`);
  }
});

test("attachments and unresolved links don't count toward splitting", () => {
  const nodes = [
    note("A/one.md"),
    note("B/two.md"),
    note("C/three.md"),
    ...["1", "2", "3", "4"].map((n) => attachment(`A/sub/${n}.png`)),
    ghost("x"),
    ghost("y"),
  ];
  assert.equal(folderGrouping(nodes)("A/sub"), "A");
});

test("the student's rules come first, in order, the first match winning", () => {
  const rules = [
    { query: "tag:#exam", colour: "#ff0000" },
    { query: "path:School/History", colour: "#00ff00" },
    { query: "file:nothing-like-this", colour: "#0000ff" },
  ];
  const nodes = [
    note("School/History/Essay.md", ["exam"]),
    note("School/History/Rome.md"),
    note("School/Biology/Cells.md", ["Exam/final"]),
    note("School/Biology/DNA.md"),
    note("Home.md"),
  ];
  const { groups, groupOf, colours } = colourGroups(nodes, rules);
  assert.deepEqual(
    groups.map((group) => [group.label, group.count]),
    [
      ["tag:#exam", 2],
      ["path:School/History", 1],
      ["file:nothing-like-this", 0],
      ["Vault root", 1],
      ["Biology", 1],
    ],
  );
  assert.deepEqual(Array.from(groupOf), [0, 1, 0, 4, 3]);
  assert.equal(colours[0], 0xff0000);
  assert.equal(colours[1], 0x00ff00);
});

test("more folders than colours: the smallest share one group", () => {
  const nodes = [];
  for (let folder = 0; folder < PALETTE.length + 3; folder += 1) {
    for (let n = 0; n <= folder; n += 1) nodes.push(note(`F${String(folder).padStart(2, "0")}/${n}.md`));
  }
  const { groups } = colourGroups(nodes);
  assert.equal(groups.length, PALETTE.length + 1);
  assert.equal(groups.at(-1).label, "Other folders");
  assert.equal(groups.at(-1).count, 1 + 2 + 3);
  assert.equal(groups.reduce((sum, group) => sum + group.count, 0), nodes.length);
});

test("every class keeps its own colour, even with more classes than the palette", () => {
  // Sixteen classes under School (the smallest with one note), and more
  // personal folders than the colours the classes leave.
  const nodes = [];
  for (let course = 0; course < PALETTE.length + 4; course += 1) {
    for (let n = 0; n <= course % 5; n += 1) nodes.push(note(`School/Course ${course}/Pages/${n}.md`));
  }
  for (const folder of ["Daily", "Ideas"]) nodes.push(note(`${folder}/a.md`));
  const { groups, groupOf, colours } = colourGroups(nodes);
  const classes = groups.filter((group) => group.title?.startsWith("School/"));
  assert.equal(classes.length, PALETTE.length + 4);
  assert.equal(new Set(classes.map((group) => group.colour)).size, classes.length);
  for (const group of classes) assert.ok(![OTHER_COLOUR, GHOST_COLOUR].includes(group.colour), group.label);
  // The personal folders, with no colour left, share one group.
  assert.deepEqual(
    groups.filter((group) => !group.title?.startsWith("School/")).map((group) => [group.label, group.count]),
    [["Other folders", 2]],
  );
  // Each class note takes its class's group and colour.
  nodes.forEach((node, at) => {
    if (!node.folder.startsWith("School/")) return;
    const group = groups[groupOf[at]];
    assert.equal(group.title, node.folder.split("/").slice(0, 2).join("/"));
    assert.equal(colours[at], group.colour);
  });
});

test("two groups with the same last name show their whole paths", () => {
  const nodes = [note("School/Archive/a.md"), note("School/Bio/b.md"), note("School/Bio/c.md"), note("Archive/d.md")];
  const labels = colourGroups(nodes).groups.map((group) => group.label);
  assert.deepEqual(labels, ["Bio", "Archive", "School/Archive"]);
});

test("queries: fields, quotes, negation and any script's case", () => {
  const essay = note("Schule/Über Rom/Aufsatz.md", ["Prüfung/Final"]);
  const cases = [
    ["path:schule", true],
    ["path:über", true],
    ['path:"Über Rom"', true],
    ["path:ÜBER", true],
    // A decomposed Ü still finds the composed one.
    ["path:U\u0308ber", true],
    ["file:aufsatz", true],
    ["file:schule", false],
    ["tag:#prüfung", true],
    ["tag:prüfung/final", true],
    ["tag:#prüf", false],
    ["aufsatz", true],
    ["-path:Schule", false],
    ["path:Schule -tag:#other", true],
    ["path:Schule file:zzz", false],
  ];
  for (const [query, expected] of cases) {
    const parsed = parseGroupQuery(query);
    assert.ok(parsed.terms, `${query}: ${parsed.error}`);
    assert.equal(queryMatches(parsed.terms, essay), expected, query);
  }
});

test("a query that can't be read says why in a sentence", () => {
  const cases = [
    ["", /Type what the group holds/],
    ["   ", /Type what the group holds/],
    ["path:", /"path:" needs something after it, for example path:School\./],
    ["tag:#", /"tag:" needs something after it/],
    ['path:"School', /quote .* isn't closed/],
    ["-", /"-" needs something after it/],
  ];
  for (const [query, sentence] of cases) {
    const parsed = parseGroupQuery(query);
    assert.equal(parsed.terms, undefined, query);
    assert.match(parsed.error, sentence, query);
  }
});

test("a saved rule that no longer parses holds nothing instead of failing", () => {
  const { groups } = colourGroups([note("a.md")], [{ query: "path:", colour: "#123456" }]);
  assert.deepEqual(
    groups.map((group) => [group.label, group.count]),
    [
      ["path:", 0],
      ["Vault root", 1],
    ],
  );
});
