// Cerebrine's window as a study tool, on a vault shaped like a synced one:
// one colour group per class and the student's own groups, a click that
// selects with the depth around it, deadlines from task lines, following the
// note open in Obsidian, and the look remembered across reopening.
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { test } from "node:test";

import { localDay } from "../../ui/brain/deadlines.js";
import { useBrain } from "./brain_world.mjs";
import { Keys } from "./webdriver.mjs";

const newWorld = useBrain();

// The page's local day, moved by `days`: the test and the window share the
// machine's clock and zone.
function day(days = 0) {
  const moment = new Date();
  moment.setDate(moment.getDate() + days);
  return localDay(moment);
}

// Three classes under School (most of the notes), a Daily folder, a home
// note at the root. Due dates: a task in a note, a task line linking an
// assignment, one overdue, one too far ahead, one done.
function syncedVault() {
  return {
    "Home.md": "# Home\n[[Cells]] [[Rome]] #start\n",
    "Daily/Today.md": "[[Home]]\n",
    "School/Biology 101/Pages/Cells.md": "[[DNA]] [[Lab report]] #exam\n",
    "School/Biology 101/Pages/DNA.md": "[[Cells]]\n",
    "School/Biology 101/Assignments/Lab report.md": `# Lab report\n- [ ] Write it up 📅 ${day(2)}\n`,
    "School/History/Pages/Rome.md": "[[Essay]] [[Carthage]]\n",
    "School/History/Pages/Carthage.md": "[[Rome]]\n",
    "School/History/Assignments/Essay.md": "# Essay\n",
    "School/Calculus/Limits.md": `- [ ] Problem set 📅 ${day(-3)}\n`,
    "School/Calculus/Series.md": `- [ ] Far away 📅 ${day(9)}\n- [x] Done already 📅 ${day(1)}\n`,
    "School/Due dates.md": `- [ ] [[Essay]] 📅 ${day(0)}\n`,
  };
}

async function legend(world) {
  return world.session.execute(
    `return [...document.querySelectorAll("#legend li button")].map((b) =>
       b.querySelector(".folder").textContent + " " + b.querySelector(".count").textContent);`,
  );
}

async function flyTo(world, query) {
  const search = await world.session.find("#search");
  await search.clear();
  await search.type(query + Keys.enter);
}

async function settleOn(world, id) {
  return world.waitFor(
    `const place = cerebrine.nodePlace(${JSON.stringify(id)});
     const camera = cerebrine.camera();
     return Math.hypot(...camera.target.map((v, i) => v - place.position[i])) < 0.01;`,
    `the camera to rest on ${id}`,
  );
}

const lit = (world) => world.session.execute("return cerebrine.lit();");
const brightOnes = (map) =>
  Object.entries(map)
    .filter(([, bright]) => bright === 1)
    .map(([id]) => id)
    .sort();

test("one colour group per class; a legend entry isolates its group, again restores", async (t) => {
  const world = await newWorld(t);
  await world.notes(syncedVault());
  await world.open();

  // Largest first, ties by path; the notes right in School keep School.
  assert.deepEqual(await legend(world), [
    "Biology 101 3",
    "History 3",
    "Calculus 2",
    "Vault root 1",
    "Daily 1",
    "School 1",
  ]);
  const colours = await world.session.execute(
    `return ["School/Biology 101/Pages/Cells.md", "School/Biology 101/Assignments/Lab report.md",
             "School/History/Pages/Rome.md", "School/Calculus/Limits.md"].map(cerebrine.colourOf);`,
  );
  assert.equal(colours[0], colours[1], "one class, one colour");
  assert.equal(new Set(colours).size, 3, `${colours}`);

  // The legend is a list of real buttons with the accessible name.
  assert.equal(await (await world.session.find("#legend")).attribute("aria-label"), "Colour groups");
  const history = await world.session.find('#legend button[data-key="folder:School/History"]');
  await history.click();
  assert.equal(await history.attribute("aria-pressed"), "true");
  assert.deepEqual(brightOnes(await lit(world)), [
    "School/History/Assignments/Essay.md",
    "School/History/Pages/Carthage.md",
    "School/History/Pages/Rome.md",
  ]);
  await history.click();
  assert.equal(await history.attribute("aria-pressed"), "false");
  assert.equal(brightOnes(await lit(world)).length, 11);
});

test("the student's own groups: added in order, a bad query explained, removed again", async (t) => {
  const world = await newWorld(t);
  await world.notes(syncedVault());
  await world.open();
  await (await world.session.find("#group-panel summary")).click();

  const addRule = async (query, colour) => {
    const field = await world.session.find("#rule-query");
    await field.clear();
    await field.type(query);
    await world.session.execute(`document.getElementById("rule-colour").value = ${JSON.stringify(colour)};`);
    await (await world.session.find("#rule-add")).click();
  };
  await addRule("path:", "#000000");
  assert.equal(await world.text("rule-problem"), '"path:" needs something after it, for example path:School.');

  await addRule("tag:#exam", "#ff0000");
  await addRule("path:School/Biology", "#00ff00");
  const entries = await legend(world);
  assert.deepEqual(entries.slice(0, 2), ["tag:#exam 1", "path:School/Biology 2"]);
  // The first rule wins for Cells; the class keeps the rest of its notes.
  assert.equal(await world.session.execute(`return cerebrine.colourOf("School/Biology 101/Pages/Cells.md");`), "#ff0000");
  assert.equal(await world.session.execute(`return cerebrine.colourOf("School/Biology 101/Pages/DNA.md");`), "#00ff00");
  assert.ok(!entries.some((entry) => entry.startsWith("Biology 101")), `${entries}`);

  await (await world.session.find('#rules button[aria-label="Remove group tag:#exam"]')).click();
  assert.deepEqual((await legend(world))[0], "path:School/Biology 3");
  assert.equal(await world.session.execute(`return cerebrine.colourOf("School/Biology 101/Pages/Cells.md");`), "#00ff00");
});

test("a click selects a note: its card, its neighbourhood by depth, Escape clears", async (t) => {
  const world = await newWorld(t);
  await world.notes(syncedVault());
  await world.open();

  await flyTo(world, "Rome");
  await settleOn(world, "School/History/Pages/Rome.md");
  // Searching selects too; Escape in the search box clears it, then a click
  // on the canvas selects.
  await world.session.pressKey(Keys.escape);
  assert.equal(await world.session.execute("return cerebrine.selected();"), null);
  await (await world.session.find("#graph")).click();
  await world.waitFor(`return cerebrine.selected() === "School/History/Pages/Rome.md";`, "the click's selection");

  const card = await world.session.find("#card");
  assert.equal(await card.attribute("aria-label"), "Selected note");
  assert.equal(await world.text("card-name"), "Rome");
  assert.equal(await world.text("card-folder"), "In School/History/Pages");
  assert.equal(await world.text("card-tags"), "No tags");
  assert.equal(await world.text("card-links"), "2 links out, 2 in");
  const neighbours = await world.session.execute(
    `return [...document.querySelectorAll("#card-neighbours button")].map((b) => b.textContent);`,
  );
  assert.deepEqual(neighbours, ["Carthage", "Essay", "Home"]);

  const depth1 = brightOnes(await lit(world));
  assert.deepEqual(depth1, [
    "Home.md",
    "School/History/Assignments/Essay.md",
    "School/History/Pages/Carthage.md",
    "School/History/Pages/Rome.md",
  ]);
  const depthChoice = await world.session.find("#depth");
  await world.session.execute(
    `const d = document.getElementById("depth"); d.value = "2"; d.dispatchEvent(new Event("change"));`,
  );
  assert.equal(await depthChoice.property("value"), "2");
  const depth2 = brightOnes(await lit(world));
  // Two links away: Home's other neighbours, and the due-dates note by Essay.
  assert.deepEqual(depth2, [
    ...depth1,
    "Daily/Today.md",
    "School/Biology 101/Pages/Cells.md",
    "School/Due dates.md",
  ].sort());

  // A neighbour in the list selects that note and flies there.
  await (await world.session.find('#card-neighbours button[data-id="School/History/Pages/Carthage.md"]')).click();
  await settleOn(world, "School/History/Pages/Carthage.md");
  assert.equal(await world.text("card-name"), "Carthage");

  // "Open in Obsidian" on the card opens the selected note.
  await (await world.session.find("#card-open")).click();
  let urls = [];
  for (const end = Date.now() + 10000; Date.now() < end && urls.length === 0; await sleep(50)) {
    urls = await world.openedUrls();
  }
  assert.deepEqual(urls, [
    "obsidian://open?vault=Study%20Notes%20%26%20More&file=School%2FHistory%2FPages%2FCarthage.md",
  ]);

  // Escape anywhere else clears it too.
  assert.notEqual(await world.session.execute("return document.activeElement.id;"), "search");
  await world.session.pressKey(Keys.escape);
  await world.waitFor("return cerebrine.selected() === null;", "Escape to clear the selection");
  assert.equal(await card.attribute("hidden"), "true");
  assert.equal(brightOnes(await lit(world)).length, 11);
});

test("deadlines from task lines: the Due soon list and the glow", async (t) => {
  const world = await newWorld(t);
  await world.notes(syncedVault());
  await world.open();

  const listed = await world.session.execute(
    `return [...document.querySelectorAll('#due-soon button')].map((b) =>
       [b.querySelector(".due-name").textContent, b.querySelector(".due-course").textContent, b.querySelector(".due-day").textContent]);`,
  );
  // Exactly what is due from today to a week ahead, by day: the essay
  // through its line in "Due dates" (not that note itself, which only lists
  // it), the lab report.
  assert.deepEqual(
    listed.map(([name, course]) => [name, course]),
    [
      ["Essay", "History"],
      ["Lab report", "Biology 101"],
    ],
  );
  assert.deepEqual(listed.slice(0, 1).map(([, , when]) => when), ["today"]);
  assert.match(listed[1][2], /^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) \d+ [A-Z][a-z]{2}( \d{4})?$/);
  assert.equal(await (await world.session.find("#due-soon")).attribute("aria-label"), "Due soon");
  // The overdue one is apart, in its own list.
  assert.deepEqual(
    await world.session.execute(`return [...document.querySelectorAll('#overdue .due-name')].map((s) => s.textContent);`),
    ["Limits"],
  );

  const glow = (id) => world.session.execute(`return cerebrine.glow(${JSON.stringify(id)});`);
  const [today, inTwo, overdue, far, plain] = await Promise.all(
    [
      "School/History/Assignments/Essay.md",
      "School/Biology 101/Assignments/Lab report.md",
      "School/Calculus/Limits.md",
      "School/Calculus/Series.md",
      "School/History/Pages/Rome.md",
    ].map(glow),
  );
  const warm = ({ tint: [r, g, b] }) => r > g && g > b;
  assert.ok(warm(today) && warm(inTwo), `${today.tint} ${inTwo.tint}`);
  assert.ok(today.tint[0] > inTwo.tint[0] && today.size > inTwo.size, "brighter as the day nears");
  assert.ok(overdue.tint[0] > 3 * overdue.tint[1], `overdue is red: ${overdue.tint}`);
  // Beyond the week, no deadline glow: the same halo as any note of its size.
  assert.ok(far.size < inTwo.size && plain.size < inTwo.size);
  assert.ok(far.tint[0] < inTwo.tint[0], `${far.tint}`);

  // A click on an entry flies there and selects it.
  await (await world.session.find('#due-soon button[data-id="School/Biology 101/Assignments/Lab report.md"]')).click();
  await settleOn(world, "School/Biology 101/Assignments/Lab report.md");
  assert.equal(await world.session.execute("return cerebrine.selected();"), "School/Biology 101/Assignments/Lab report.md");
});

// Long class names at the window's own size: each entry's note name and day
// read whole on their boxes, and the class name gives way on one line, cut,
// whole on hover.
test("Due soon with long class names: names and days stay readable", async (t) => {
  const world = await newWorld(t);
  const long = "Art History 101: Baroque to Modern";
  const longer = "Comparative Literature and the Novel in Translation, Advanced Seminar";
  await world.notes({
    ...syncedVault(),
    [`School/${long}/Assignments/Discussion 3.md`]: `- [ ] Post it 📅 ${day(1)}\n`,
    [`School/${longer}/Assignments/Response paper on Madame Bovary.md`]: `- [ ] Hand in 📅 ${day(3)}\n`,
  });
  await world.open();

  const boxes = await world.session.execute(
    `const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, width: r.width, height: r.height }; };
     const line = (e) => parseFloat(getComputedStyle(e).lineHeight) || 1.2 * parseFloat(getComputedStyle(e).fontSize);
     return [...document.querySelectorAll('#due-soon button')].map((b) => {
       const [name, course, when] = [".due-name", ".due-course", ".due-day"].map((c) => b.querySelector(c));
       return {
         button: box(b),
         name: { ...box(name), text: name.textContent, line: line(name), cut: name.scrollWidth > name.clientWidth + 1 },
         course: { ...box(course), text: course.textContent, title: course.title, line: line(course), cut: course.scrollWidth > course.clientWidth + 1 },
         when: { ...box(when), text: when.textContent, line: line(when), cut: when.scrollWidth > when.clientWidth + 1 },
       };
     });`,
  );
  const entries = Object.fromEntries(boxes.map((entry) => [entry.name.text, entry]));
  for (const name of ["Discussion 3", "Response paper on Madame Bovary", "Essay", "Lab report"]) {
    const entry = entries[name];
    assert.ok(entry, `${name} is listed: ${Object.keys(entries)}`);
    const { button, name: title, course, when } = entry;
    // The day: one line, whole, inside its entry.
    assert.ok(when.height < 1.5 * when.line && !when.cut, `${name}'s day "${when.text}" on one line: ${JSON.stringify(entry)}`);
    assert.ok(when.width >= 30 && when.right <= button.right + 1, `${name}'s day fits: ${JSON.stringify(when)}`);
    // The name: never cut, with room for words rather than letters.
    assert.ok(!title.cut && title.width >= 0.5 * button.width, `${name} readable: ${JSON.stringify(title)}`);
    assert.ok(title.right <= when.left + 1, `${name} beside its day`);
    // The class: one line, never wider than its column; its whole name on hover.
    assert.ok(course.height < 1.5 * course.line, `${name}'s class on one line: ${JSON.stringify(course)}`);
    assert.ok(course.right <= when.left + 1, `${name}'s class beside the day`);
    assert.equal(course.title, course.text);
  }
  assert.equal(entries["Discussion 3"].course.text, long);
  assert.ok(entries["Response paper on Madame Bovary"].course.cut, "the longest class name is cut");
});

// Obsidian's layout file, with the open note in the active leaf and a
// lastOpenFiles that lags one note behind.
function workspace(file, behind) {
  return JSON.stringify({
    main: {
      id: "root",
      type: "split",
      children: [
        {
          id: "tabs",
          type: "tabs",
          children: [
            { id: "leaf-old", type: "leaf", state: { type: "markdown", state: { file: behind } } },
            { id: "leaf-now", type: "leaf", state: { type: "markdown", state: { file, mode: "source" } } },
          ],
        },
      ],
    },
    active: "leaf-now",
    lastOpenFiles: [behind, file],
  });
}

test("Follow Obsidian selects the note opened in Obsidian and flies to it", async (t) => {
  const world = await newWorld(t);
  await world.notes({ ...syncedVault(), ".obsidian/workspace.json": workspace("Home.md", "Daily/Today.md") });
  await world.open();

  // Off: a change in Obsidian moves nothing.
  await world.notes({ ".obsidian/workspace.json": workspace("School/History/Pages/Rome.md", "Home.md") });
  await sleep(1500);
  assert.equal(await world.session.execute("return cerebrine.selected();"), null);

  // Switched on: the note open now is selected at once.
  const follow = await world.session.find("#follow-obsidian");
  await follow.click();
  await world.waitFor(`return cerebrine.selected() === "School/History/Pages/Rome.md";`, "the note open in Obsidian");
  await settleOn(world, "School/History/Pages/Rome.md");

  // Another note opened in Obsidian: the active leaf counts, not the lagging list.
  await world.notes({ ".obsidian/workspace.json": workspace("School/Calculus/Limits.md", "School/History/Pages/Rome.md") });
  await world.waitFor(`return cerebrine.selected() === "School/Calculus/Limits.md";`, "the newly opened note");
  await settleOn(world, "School/Calculus/Limits.md");
});

test("the look is remembered for the vault and back after reopening", async (t) => {
  const world = await newWorld(t);
  await world.notes(syncedVault());
  await world.open();

  await (await world.session.find("#show-tags")).click();
  await (await world.session.find("#hide-orphans")).click();
  await world.session.execute(
    `for (const [id, value] of [["depth", "3"], ["label-mode", "nearby"]]) {
       const choice = document.getElementById(id);
       choice.value = value;
       choice.dispatchEvent(new Event("change"));
     }`,
  );
  await (await world.session.find("#group-panel summary")).click();
  await (await world.session.find("#rule-query")).type("path:School/History");
  await world.session.execute(`document.getElementById("rule-colour").value = "#123456";`);
  await (await world.session.find("#rule-add")).click();
  await flyTo(world, "Carthage");
  await settleOn(world, "School/History/Pages/Carthage.md");

  // Saved once the camera rests and the short wait has passed; the camera to
  // come back is the one saved then (it may still have been easing in before).
  const saved = await world.waitFor(
    `const saved = cerebrine.savedSettings();
     const camera = cerebrine.camera();
     return saved && saved.camera && Math.hypot(...saved.camera.target.map((v, i) => v - camera.target[i])) < 1e-6 && saved;`,
    "the settings saved",
  );
  assert.equal(saved.depth, 3);
  const camera = saved.camera;
  await world.reopen();

  const controls = await world.session.execute(
    `return {
       showTags: document.getElementById("show-tags").checked,
       hideOrphans: document.getElementById("hide-orphans").checked,
       hideGhosts: document.getElementById("hide-ghosts").checked,
       depth: document.getElementById("depth").value,
       labels: document.getElementById("label-mode").value,
       rules: [...document.querySelectorAll("#rules li .folder")].map((s) => s.textContent),
     };`,
  );
  assert.deepEqual(controls, {
    showTags: true,
    hideOrphans: true,
    hideGhosts: false,
    depth: "3",
    labels: "nearby",
    rules: ["path:School/History"],
  });
  assert.equal(await world.session.execute(`return cerebrine.colourOf("School/History/Pages/Rome.md");`), "#123456");
  assert.ok((await legend(world)).includes("Tags 2"));
  const back = await world.session.execute("return cerebrine.camera();");
  const apart = (a, b) => Math.hypot(...a.map((v, i) => v - b[i]));
  assert.ok(apart(back.target, camera.target) < 1e-3, `${back.target} vs ${camera.target}`);
  assert.ok(apart(back.position, camera.position) < 1e-3, `${back.position} vs ${camera.position}`);
});
