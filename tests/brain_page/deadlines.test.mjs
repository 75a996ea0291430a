// Deadlines against the page's local day: what glows, how brightly, and
// exactly which notes the "Due soon" panel lists.
import assert from "node:assert/strict";
import { test } from "node:test";

import { DUE_HORIZON, dateWords, dayNumber, dayWords, dueLists, dueLook, localDay } from "../../ui/brain/deadlines.js";

test("days are read only when they are real calendar days", () => {
  const cases = [
    ["2026-06-08", true],
    ["2024-02-29", true],
    ["2026-02-29", false],
    ["2026-13-01", false],
    ["2026-6-8", false],
    ["0099-01-01", true],
    [" 2026-06-08", false],
    ["tomorrow", false],
    [20260608, false],
    [undefined, false],
  ];
  for (const [day, real] of cases) assert.equal(dayNumber(day) !== null, real, String(day));
  assert.equal(dayNumber("2026-03-01") - dayNumber("2026-02-28"), 1);
  assert.equal(dayNumber("2025-01-01") - dayNumber("2024-12-31"), 1);
  assert.equal(dayNumber("0100-01-01") - dayNumber("0099-12-31"), 1);
});

test("the local day is the clock's day, not the UTC one", () => {
  // 23:30 local on 8 June stays 8 June whatever the zone's offset.
  assert.equal(localDay(new Date(2026, 5, 8, 23, 30)), "2026-06-08");
  assert.equal(localDay(new Date(2026, 0, 1, 0, 5)), "2026-01-01");
});

test("due soon from today to the horizon, brighter as the day nears; before it overdue", () => {
  const today = "2026-12-30";
  const cases = [
    ["2026-12-29", { days: -1, overdue: true }],
    ["2026-01-01", { days: -363, overdue: true }],
    ["2026-12-30", { days: 0, overdue: false }],
    ["2026-12-31", { days: 1, overdue: false }],
    ["2027-01-06", { days: DUE_HORIZON, overdue: false }],
    ["2027-01-07", null],
    ["someday", null],
  ];
  for (const [due, expected] of cases) {
    const look = dueLook(due, today);
    if (expected === null) assert.equal(look, null, due);
    else assert.deepEqual({ days: look.days, overdue: look.overdue }, expected, due);
  }
  assert.equal(dueLook("2026-06-01", "2026-06-00"), null, "no today, no deadlines");
  const nearer = [7, 5, 2, 0].map((ahead) => dueLook(`2026-06-${String(1 + ahead).padStart(2, "0")}`, "2026-06-01").strength);
  for (let i = 1; i < nearer.length; i += 1) assert.ok(nearer[i] > nearer[i - 1], `${nearer}`);
  assert.equal(nearer.at(-1), 1);
  assert.ok(nearer[0] > 0.2, "still visible at the horizon");
});

test("the panel lists exactly the notes due within the horizon, by day then name", () => {
  const note = (name, deadline) => ({ id: `${name}.md`, kind: "note", name, folder: "", tags: [], deadline });
  const nodes = [
    note("Essay", "2026-06-03"),
    note("Lab", "2026-06-01"),
    note("Quiz", "2026-06-03"),
    note("Late", "2026-05-31"),
    note("Far", "2026-06-09"),
    note("Edge", "2026-06-08"),
    note("Plain", undefined),
    { id: "Ghost", kind: "ghost", name: "Ghost", folder: "", tags: [], deadline: "2026-06-02" },
  ];
  const { soon, overdue } = dueLists(nodes, "2026-06-01");
  assert.deepEqual(
    soon.map(({ at, days }) => [nodes[at].name, days]),
    [
      ["Lab", 0],
      ["Essay", 2],
      ["Quiz", 2],
      ["Edge", 7],
    ],
  );
  assert.deepEqual(
    overdue.map(({ at }) => nodes[at].name),
    ["Late"],
  );
});

test("days in words, the same in every language of the system", () => {
  const today = "2026-06-08";
  const cases = [
    ["2026-06-08", "today"],
    ["2026-06-09", "tomorrow"],
    ["2026-06-07", "yesterday"],
    ["2026-06-11", "Thu 11 Jun"],
    ["2027-01-04", "Mon 4 Jan 2027"],
    ["not a day", "not a day"],
  ];
  for (const [due, words] of cases) assert.equal(dayWords(due, today), words, due);
});

test("a date in words for the time-lapse", () => {
  assert.equal(dateWords("2025-01-04"), "4 Jan 2025");
  assert.equal(dateWords("2024-12-31"), "31 Dec 2024");
  assert.equal(dateWords("2024-13-01"), "2024-13-01");
});

test("a note due only because its task lines link others is not listed; they are", () => {
  const nodes = [
    { id: "Due dates.md", kind: "note", name: "Due dates", folder: "", tags: [], due: "2026-06-01" },
    { id: "Essay.md", kind: "note", name: "Essay", folder: "", tags: [], due: "2026-06-01", deadline: "2026-06-01" },
  ];
  const { soon, overdue } = dueLists(nodes, "2026-06-01");
  assert.deepEqual(soon.map(({ at }) => nodes[at].name), ["Essay"]);
  assert.deepEqual(overdue, []);
});

test("a class calendar's events coming up are listed by title; past ones are not overdue", () => {
  const nodes = [
    {
      id: "School/Bio/Calendar.md", kind: "note", name: "Calendar", folder: "School/Bio", tags: [],
      events: [["2026-05-30", "Old lab"], ["2026-06-02", "Midterm \\*exam\\*"], ["2026-06-20", "Far trip"], ["2026-06-01", "Review"]],
    },
    { id: "Essay.md", kind: "note", name: "Essay", folder: "", tags: [], deadline: "2026-06-02" },
  ];
  const { soon, overdue } = dueLists(nodes, "2026-06-01");
  assert.deepEqual(
    soon.map(({ at, days, title }) => [title ?? nodes[at].name, days, nodes[at].id]),
    [
      ["Review", 0, "School/Bio/Calendar.md"],
      ["Essay", 1, "Essay.md"],
      ["Midterm *exam*", 1, "School/Bio/Calendar.md"],
    ],
  );
  assert.deepEqual(overdue, []);
});
