// Cerebrine's real window on small fixture vaults: the counts, a graph that
// is really drawn, search that flies to a note, a click that hands Obsidian's
// address to the opener, a note added on disk that appears without moving
// the camera, and the sentences for an empty or missing vault.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { test } from "node:test";

import { brainAutomationExe, useBrain } from "./brain_world.mjs";
import { Keys } from "./webdriver.mjs";

const newWorld = useBrain();

// Six notes in three folders, an attachment, an unresolved link and an orphan:
// 6 notes, 9 links (one of them to the ghost), 1 unresolved.
const VAULT = {
  "Home.md": "# Home\n[[Alpha]] [[Beta]] [[Projects/Gamma]] [[Missing]]\n",
  "Alpha.md": "[[Beta]] #tag\n",
  "Beta.md": "[[Home]]\n",
  "Projects/Gamma.md": "[[Alpha]] ![[pic.png]]\n",
  "Projects/pic.png": "png",
  "Daily/2026-12-13.md": "[[Home]]\n",
  "Orphan.md": "no links\n",
};

const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

async function flyTo(world, query) {
  const search = await world.session.find("#search");
  await search.type(query + Keys.enter);
}

// Waits until the camera's target rests on the node.
async function settleOn(world, id) {
  return world.waitFor(
    `const place = cerebrine.nodePlace(${JSON.stringify(id)});
     const camera = cerebrine.camera();
     const d = Math.hypot(...camera.target.map((v, i) => v - place.position[i]));
     return d < 0.01 && { camera, place };`,
    `the camera to rest on ${id}`,
  );
}

test("shows the counts, the folders and a drawn graph", async (t) => {
  const world = await newWorld(t);
  await world.notes(VAULT);
  await world.open();

  assert.equal(await world.text("status"), "6 notes, 9 links, 1 unresolved");
  // The page starts at 1100 x 760 under a title that names the vault.
  assert.deepEqual(await world.session.execute("return [innerWidth, innerHeight];"), [1100, 760]);
  const windows = spawnSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }).stdout;
  assert.match(windows, /"Cerebrine — Study Notes & More": \("app\.tessarine\.cerebrine"/);
  const legend = await world.session.execute(
    `return [...document.querySelectorAll("#legend li")].map((li) => li.querySelector(".folder").textContent + " " + li.querySelector(".count").textContent);`,
  );
  // Largest folder first; the unresolved last.
  assert.deepEqual(legend, ["Vault root 4", "Projects 2", "Daily 1", "Unresolved 1"]);
  assert.equal(await world.session.execute("return cerebrine.webgl;"), true);
  assert.equal(await world.session.execute(`return document.getElementById("message").hidden;`), true);

  // Pixels read back from the WebGL canvas right after a frame: nodes, links
  // and glow cover a visible share of it.
  const pixels = await world.session.execute("return cerebrine.drawnPixels();");
  assert.ok(pixels.total > 100000, `canvas of ${pixels.total} pixels`);
  assert.ok(pixels.drawn > 500, `only ${pixels.drawn} pixels differ from the background`);

  // Hiding everything but notes leaves fewer pixels drawn, and the counts stay.
  await (await world.session.find("#hide-ghosts")).click();
  await (await world.session.find("#hide-attachments")).click();
  await (await world.session.find("#hide-orphans")).click();
  const fewer = await world.session.execute("return cerebrine.drawnPixels();");
  assert.ok(fewer.drawn < pixels.drawn, `${fewer.drawn} drawn after hiding, ${pixels.drawn} before`);
  assert.equal(await world.text("status"), "6 notes, 9 links, 1 unresolved");
});

test("search flies the camera to the note and labels it and its neighbours", async (t) => {
  const world = await newWorld(t);
  await world.notes(VAULT);
  await world.open();
  const before = await world.session.execute(
    `return { camera: cerebrine.camera(), place: cerebrine.nodePlace("Projects/Gamma.md") };`,
  );

  await flyTo(world, "gam");
  const { camera, place } = await settleOn(world, "Projects/Gamma.md");
  assert.ok(
    distance(camera.position, place.position) < distance(before.camera.position, before.place.position),
    "the camera came closer to the note",
  );
  assert.ok(distance(before.camera.target, place.position) > 0.01, "the camera had somewhere to go");
  const labels = await world.session.execute(
    `return [...document.querySelectorAll("#labels .label")].map((l) => l.textContent);`,
  );
  assert.equal(labels[0], "Gamma");
  assert.deepEqual(labels.slice(1).sort(), ["Alpha", "Home", "pic.png"]);

  // A query that matches nothing says so and leaves the camera where it is.
  const search = await world.session.find("#search");
  await search.clear();
  await flyTo(world, "zzz-nothing");
  await world.waitFor(`return document.getElementById("notice").textContent === 'No note matches "zzz-nothing".';`);
  const after = await world.session.execute("return cerebrine.camera();");
  assert.ok(distance(after.target, place.position) < 0.01);
});

test("a double click on a note hands Obsidian's address to the opener; an unresolved one opens nothing", async (t) => {
  const world = await newWorld(t);
  await world.notes(VAULT);
  await world.open();

  // The note the camera rests on is drawn at the canvas's centre, where a
  // WebDriver click lands.
  await flyTo(world, "Gamma");
  await settleOn(world, "Projects/Gamma.md");
  await (await world.session.find("#graph")).doubleClick();
  // The opener runs in the background: poll what it recorded.
  let urls = [];
  for (const end = Date.now() + 10000; Date.now() < end && urls.length === 0; await sleep(50)) {
    urls = await world.openedUrls();
  }
  assert.deepEqual(urls, ["obsidian://open?vault=Study%20Notes%20%26%20More&file=Projects%2FGamma.md"]);

  await (await world.session.find("#search")).clear();
  await flyTo(world, "Missing");
  await settleOn(world, "Missing");
  await (await world.session.find("#graph")).doubleClick();
  await world.waitFor(
    `return document.getElementById("notice").textContent.includes("isn't a note yet");`,
    "the unresolved note's sentence",
  );
  assert.deepEqual(await world.openedUrls(), [
    "obsidian://open?vault=Study%20Notes%20%26%20More&file=Projects%2FGamma.md",
  ]);
});

test("a note added on disk appears without moving the camera or the other notes", async (t) => {
  const world = await newWorld(t);
  await world.notes(VAULT);
  await world.open();
  const read = `return { camera: cerebrine.camera(), alpha: cerebrine.nodePlace("Alpha.md"),
                         home: cerebrine.nodePlace("Home.md"), revision: cerebrine.revision() };`;
  const before = await world.session.execute(read);

  await world.notes({ "Delta.md": "[[Alpha]] [[Home]] [[Also Missing]]\n" });
  await world.waitFor(
    `return document.getElementById("status").textContent === "7 notes, 12 links, 2 unresolved";`,
    "the counts with the new note",
  );
  const after = await world.session.execute(read);
  assert.ok(after.revision > before.revision);
  // The same camera; OrbitControls may round its last digits as it settles.
  assert.ok(distance(after.camera.position, before.camera.position) < 1e-6);
  assert.ok(distance(after.camera.target, before.camera.target) < 1e-6);
  assert.deepEqual(after.alpha.position, before.alpha.position);
  assert.deepEqual(after.home.position, before.home.position);
  const delta = await world.session.execute(`return cerebrine.nodePlace("Delta.md");`);
  assert.ok(delta && delta.position.every(Number.isFinite), "the new note has a place");
});

test("an empty vault says so in the window", async (t) => {
  const world = await newWorld(t, "Empty");
  await world.open();
  assert.equal(await world.text("status"), "0 notes, 0 links, 0 unresolved");
  assert.equal(
    await world.text("message"),
    "This vault has no notes yet. Notes you add will appear here.",
  );
  await world.notes({ "First.md": "hello\n" });
  await world.waitFor(
    `return document.getElementById("status").textContent === "1 note, 0 links, 0 unresolved"
       && document.getElementById("message").hidden;`,
    "the first note",
  );
});

test("a vault that is missing or not a folder is one sentence on standard error and no window", () => {
  const missing = path.join("/tmp", `no-such-vault-${process.pid}`);
  const cases = [
    [missing, `The vault folder ${missing} doesn't exist.\n`],
    ["/etc/hostname", "The vault /etc/hostname isn't a folder.\n"],
  ];
  for (const [vault, sentence] of cases) {
    // No display either: the vault is checked before any window is made.
    const run = spawnSync(brainAutomationExe(), [vault], {
      env: { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" },
      encoding: "utf8",
      timeout: 20000,
    });
    assert.equal(run.status, 1, run.stderr);
    assert.equal(run.stderr, sentence);
    assert.equal(run.stdout, "");
  }
});
