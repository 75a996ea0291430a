// The page's look where it shows in use: long paths, a long vault list,
// status lines that hold their room, the tall Canvas screen, and the progress
// fill with and without the user's reduced-motion setting.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { useLauncher } from "./launcher_world.mjs";

const newWorld = useLauncher();

// Boxes of elements, in CSS pixels of the page.
function boxes(page, ids) {
  return page.session.execute(
    `return Object.fromEntries(arguments[0].map((id) => {
       const r = document.getElementById(id).getBoundingClientRect();
       return [id, { top: r.top, bottom: r.bottom, height: r.height }];
     }));`,
    ids,
  );
}

test("a long vault path stays on one line with an ellipsis, and a long list scrolls under fixed buttons", async (t) => {
  const world = await newWorld(t);
  const deep = path.join(world.home, "Documents", "School", "Year 11", "Term 2", "Revision", "Before the exams", "Long vault");
  const entries = [{ path: deep, open: true }];
  for (const name of ["Biology", "History", "Physics", "Chemistry", "Maths", "Art", "Music"]) {
    entries.push({ path: await world.vault(name), open: false });
  }
  await world.writeFile(path.join(deep, ".obsidian", "app.json"), "{}");
  await world.registry(entries);
  const page = await world.open();
  await page.waitForScreen("vault");

  const entry = await page.session.execute(
    `const button = [...document.querySelectorAll("#vault-list > .vault")]
       .find((b) => b.querySelector(".vault-path").textContent === arguments[0]);
     const name = button.querySelector(".vault-name");
     const where = button.querySelector(".vault-path");
     const oneLine = parseFloat(getComputedStyle(where).lineHeight);
     return {
       pathCut: where.scrollWidth > where.clientWidth,
       pathLines: Math.round(where.getBoundingClientRect().height / oneLine),
       ellipsis: getComputedStyle(where).textOverflow,
       nameCut: name.scrollWidth > name.clientWidth,
       buttonInside: button.getBoundingClientRect().right <= document.getElementById("vault-list").getBoundingClientRect().right,
     };`,
    deep,
  );
  assert.deepEqual(entry, { pathCut: true, pathLines: 1, ellipsis: "ellipsis", nameCut: false, buttonInside: true });

  const list = await page.session.execute(
    `const list = document.getElementById("vault-list");
     return { height: list.getBoundingClientRect().height, scrolls: list.scrollHeight > list.clientHeight, innerHeight };`,
  );
  assert.ok(list.height <= 236, `the list is ${list.height} px high`);
  assert.equal(list.scrolls, true);

  const before = await boxes(page, ["browse", "sample", "install"]);
  for (const box of Object.values(before)) assert.ok(box.bottom <= list.innerHeight, "the buttons stay in the window");
  await page.session.execute(`const list = document.getElementById("vault-list"); list.scrollTop = list.scrollHeight;`);
  assert.ok(
    (await page.session.execute(`return document.getElementById("vault-list").scrollTop;`)) > 0,
    "the list scrolled",
  );
  assert.deepEqual(await boxes(page, ["browse", "sample", "install"]), before, "scrolling the list moves no button");
});

test("empty status lines keep their height, so nothing jumps when text arrives", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Notes", { plugin: true });
  await world.registry([{ path: vault, open: true }]);
  await world.saveConfig({ vaultPath: vault, vaultName: "Notes" });
  const page = await world.open();
  await page.waitForScreen("done");

  const empty = await boxes(page, ["done-status", "another"]);
  assert.equal(empty["done-status"].height, 21);
  await page.click("launch");
  await page.waitForText("done-status", "Opening Obsidian.");
  const filled = await boxes(page, ["done-status", "another"]);
  assert.equal(filled["done-status"].height, 21);
  assert.equal(filled.another.top, empty.another.top, "the link below the status line stays put");

  await page.click("canvas-open");
  await page.waitForScreen("canvas");
  assert.equal((await page.read()).text("canvas-status"), "");
  assert.equal((await boxes(page, ["canvas-status"]))["canvas-status"].height, 21);
});

test("the Canvas screen starts at the top and fits the window; the shorter screens are centred", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Notes", { plugin: true });
  await world.saveConfig({ vaultPath: vault, vaultName: "Notes" });
  const page = await world.open();
  await page.waitForScreen("done");
  const headingTop = () =>
    page.session.execute(
      `const screen = [...document.querySelectorAll("section.screen")].find((s) => !s.hidden);
       return screen.querySelector("h1").getBoundingClientRect().top - document.querySelector("header").getBoundingClientRect().bottom;`,
    );

  const doneGap = await headingTop();
  const done = await page.session.execute(
    `const screen = document.getElementById("screen-done").getBoundingClientRect();
     const last = document.getElementById("another").getBoundingClientRect();
     const first = document.getElementById("done-title").getBoundingClientRect();
     return { above: first.top - screen.top, below: screen.bottom - last.bottom };`,
  );
  assert.ok(Math.abs(done.above - done.below) <= 1, `done screen centred: ${JSON.stringify(done)}`);

  await page.click("canvas-open");
  await page.waitForScreen("canvas");
  assert.equal(await headingTop(), 18);
  assert.ok(doneGap > 18, "the done screen's heading sits lower, centred");
  const fits = () =>
    page.session.execute(
      `return document.getElementById("canvas-back").getBoundingClientRect().bottom <= innerHeight;`,
    );
  assert.equal(await fits(), true, "Back is in the window");

  // With a long list of classes to switch, and a two-line result under the button.
  const classes = Array.from({ length: 9 }, (_, at) => ({
    id: String(100 + at),
    name: `Class ${at} with a long name that goes on`,
    term: "Fall 2026",
    concluded: at > 6,
  }));
  await world.writeFile(path.join(world.engineDataFolder, "canvas_classes.json"), JSON.stringify({ classes }));
  await page.click("canvas-back");
  await page.click("canvas-open");
  await page.waitFor(`return !document.getElementById("canvas-class-list").hidden;`);
  await page.session.execute(
    `document.getElementById("canvas-status").textContent = "Synced 9 classes: 120 pages and 31 files new or changed, 40 due dates. Hourly sync is on.";`,
  );
  assert.equal(await fits(), true, "Back is in the window beside the classes");
});

// The fill's drawn width at the moment each new width is set: with motion it
// is still the old one (the change eases in), with reduced motion it is the
// new one at once.
test("the progress fill eases to each width, and jumps when the user prefers reduced motion", async (t) => {
  for (const reduced of [false, true]) {
    await t.test(reduced ? "reduced motion" : "motion", async (t) => {
      const world = await newWorld(t);
      // WebKitGTK answers prefers-reduced-motion from GTK's animation setting.
      if (reduced) {
        await world.writeFile(
          path.join(world.home, ".config", "gtk-3.0", "settings.ini"),
          "[Settings]\ngtk-enable-animations=0\n",
        );
      }
      const vault = await world.vault("Physics");
      await world.registry([{ path: vault, open: true }]);
      const page = await world.open();
      await page.waitForScreen("vault");
      await page.session.execute(`
        const fill = document.getElementById("bar-fill");
        const bar = document.getElementById("bar");
        window.__fills = [];
        new MutationObserver(() => {
          if (bar.closest("[hidden]")) return;
          window.__fills.push({ set: fill.style.width, drawn: fill.getBoundingClientRect().width, whole: bar.clientWidth });
        }).observe(fill, { attributes: true, attributeFilter: ["style"] });`);
      await page.click("install");
      await page.waitForScreen("done");
      const fills = await page.session.execute("return window.__fills;");
      const last = fills.at(-1);
      assert.equal(last.set, "100%");
      if (reduced) {
        for (const fill of fills) {
          assert.ok(Math.abs(fill.drawn - (parseFloat(fill.set) / 100) * fill.whole) < 1, JSON.stringify(fill));
        }
      } else {
        assert.ok(last.drawn < last.whole - 1, `still easing towards the full bar: ${JSON.stringify(last)}`);
      }
    });
  }
});
