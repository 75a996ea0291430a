// The Canvas screen through the real window: what it shows on opening, and
// the save, sync and hourly sequence against a test engine that writes the
// log lines and exit codes each case needs.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { eventually, useLauncher } from "./launcher_world.mjs";
import { Keys } from "./webdriver.mjs";

const newWorld = useLauncher();
const SYNCING = "Syncing with Canvas. The first sync can take a few minutes.";

// A world on the Canvas screen: a saved vault with the plugin, and the
// engine-data files the case asks for.
async function canvasWorld(t, { config, log } = {}) {
  const world = await newWorld(t);
  const vault = await world.vault("Class Notes", { plugin: true });
  await world.registry([{ path: vault, open: true }]);
  await world.saveConfig({ vaultPath: vault, vaultName: "Class Notes" });
  if (config !== undefined) await world.writeFile(path.join(world.engineDataFolder, "canvas_config.json"), config);
  if (log !== undefined) await world.writeFile(path.join(world.engineDataFolder, "canvas_sync.log"), log);
  const page = await world.open();
  await page.waitForScreen("done");
  await page.click("canvas-open");
  await page.waitForScreen("canvas");
  return { world, vault, page };
}

async function fill(page, { url, token, folder, hourly = false }) {
  if (url !== undefined) await page.type("canvas-url", url);
  if (token !== undefined) await page.type("canvas-token", token);
  if (folder !== undefined) await page.type("canvas-folder", folder);
  const box = await page.session.find("#canvas-hourly");
  if ((await box.property("checked")) !== hourly) await box.click();
}

function readCanvasConfig(world) {
  return fs
    .readFile(path.join(world.engineDataFolder, "canvas_config.json"), "utf8")
    .then(JSON.parse, () => null);
}

test("a first visit shows empty settings, the example address and focus in the address", async (t) => {
  const { page } = await canvasWorld(t);
  const view = await page.read();
  assert.deepEqual(view.screens, ["screen-canvas"]);
  assert.equal(view.text("step"), "");
  assert.equal(view.focus, "canvas-url");
  assert.equal(view.el("canvas-url").value, "");
  assert.equal(view.el("canvas-url").placeholder, "https://yourschool.instructure.com");
  assert.equal(view.el("canvas-token").value, "");
  assert.equal(view.el("canvas-token").placeholder, "");
  assert.equal(view.el("canvas-folder").value, "School");
  assert.equal(view.el("canvas-hourly").checked, false);
  assert.equal(view.text("canvas-status"), "");
  assert.equal(view.el("canvas-error").shown, false);
  assert.equal(view.text("canvas-submit"), "Save and sync now");

  const labels = await page.session.execute(
    `return [...document.querySelectorAll("#screen-canvas label")].map((l) => [l.htmlFor, l.textContent.trim()]);`,
  );
  assert.deepEqual(labels, [
    ["canvas-url", "Your school's Canvas address"],
    ["canvas-token", "Access token (Canvas: Account, Settings, New Access Token)"],
    ["canvas-folder", "Folder in your vault for classes"],
    ["canvas-hourly", "Also sync every hour in the background"],
  ]);
  const token = await page.session.find("#canvas-token");
  assert.equal(await token.attribute("type"), "password");
});

test("saved settings come back with the token hidden and the last sync line", async (t) => {
  const config = JSON.stringify({
    canvas_url: "https://school.instructure.com",
    token: "secret-token",
    vault: "/anywhere",
    term_folder: "School/Fall",
  });
  const { page } = await canvasWorld(t, { config, log: "Starting\nSynced 4 classes.\n\n" });
  const view = await page.read();
  assert.equal(view.el("canvas-url").value, "https://school.instructure.com");
  assert.equal(view.el("canvas-folder").value, "School/Fall");
  assert.equal(view.el("canvas-token").value, "", "the token never comes back to the page");
  assert.equal(view.el("canvas-token").placeholder, "Saved. Leave empty to keep it.");
  assert.equal(view.text("canvas-status"), "Last sync: Synced 4 classes.");
});

test("a Canvas screen whose settings can't be read still opens, with the failure", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Class Notes", { plugin: true });
  await world.saveConfig({ vaultPath: vault, vaultName: "Class Notes" });
  // A file where the engine-data folder must go.
  await world.writeFile(world.engineDataFolder, "");
  const page = await world.open();
  await page.waitForScreen("done");
  await page.click("canvas-open");
  await page.waitForScreen("canvas");
  const view = await page.read();
  assert.equal(view.el("canvas-error").shown, true);
  assert.match(view.text("canvas-error"), new RegExp(`^Couldn't create ${world.engineDataFolder}: .+`));
  assert.equal(view.el("canvas-folder").value, "School", "the fields keep what they held");
  assert.equal(view.focus, "canvas-url");
});

// Tokens may go to the session's keyring, kept per Canvas address, so every
// case uses an address of its own.
let schools = 0;
const good = () => ({
  url: `https://school${++schools}-${process.pid}.instructure.com`,
  token: "tok-123",
  folder: "School/Fall",
});

test("save and sync: what the status line and the failure line end up saying", async (t) => {
  const cases = [
    { name: "a sync with a summary", sync: { log: "Synced 3 classes.\n" }, status: "Synced 3 classes." },
    { name: "a sync that says nothing", sync: {}, status: "Synced." },
    {
      name: "hourly after a sync with a summary",
      hourly: true,
      sync: { log: "Synced 3 classes.\n" },
      status: "Synced 3 classes. Hourly sync is on.",
      calls: ["canvas --quiet", "canvas --install-task --quiet"],
    },
    {
      name: "hourly after a sync that says nothing",
      hourly: true,
      sync: {},
      status: "Synced. Hourly sync is on.",
      calls: ["canvas --quiet", "canvas --install-task --quiet"],
    },
    {
      name: "a problem line, even with exit code 0",
      sync: { log: "PROBLEM: Your Canvas token has expired.\n" },
      error: "Your Canvas token has expired.",
    },
    { name: "an engine that fails without a word", sync: { exit: 3 }, error: "Canvas sync stopped unexpectedly." },
    { name: "an engine that fails with a line", sync: { log: "Ran out of disk space\n", exit: 1 }, error: "Ran out of disk space" },
    { name: "an engine ended by a signal", sync: { log: "Synced 2 classes.\n", exit: "signal" }, error: "Synced 2 classes." },
    {
      name: "the sync works but the hourly task fails",
      hourly: true,
      sync: { log: "Synced 3 classes.\n" },
      schedule: { log: "PROBLEM: Couldn't set up the hourly sync.\n" },
      error: "Couldn't set up the hourly sync.",
      calls: ["canvas --quiet", "canvas --install-task --quiet"],
    },
    { name: "a problem with no sentence shows nothing at all", sync: { log: "PROBLEM:\n" }, error: "" },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { world, vault, page } = await canvasWorld(t);
      const fields = good();
      await world.plan("sync", c.sync);
      if (c.schedule) await world.plan("install-task", c.schedule);
      await fill(page, { ...fields, hourly: c.hourly === true });
      await page.click("canvas-submit");
      await page.waitForOutcome("canvas-status", SYNCING);

      const view = await page.read();
      if (c.error === undefined) {
        assert.equal(view.text("canvas-status"), c.status);
        assert.equal(view.el("canvas-error").shown, false);
      } else {
        assert.equal(view.text("canvas-status"), "", "a failure removes the status line");
        assert.equal(view.text("canvas-error"), c.error);
        assert.equal(view.el("canvas-error").shown, c.error !== "");
      }
      assert.equal(view.el("canvas-submit").disabled, false);
      assert.equal(view.el("canvas-token").value, fields.token, "the token field is not emptied");
      assert.deepEqual(await world.engineCalls(), c.calls ?? ["canvas --quiet"]);
      const { token, ...stored } = await readCanvasConfig(world);
      assert.deepEqual(stored, { canvas_url: fields.url, vault, term_folder: fields.folder });
    });
  }
});

test("a refused save stops before any sync", async (t) => {
  const cases = [
    {
      name: "a folder that climbs out of the vault",
      fields: { ...good(), folder: "../Elsewhere" },
      error: "Give the folder for your classes a simple name, like School or School/Fall.",
    },
    {
      name: "no token typed and none saved",
      fields: { ...good(), token: "" },
      error: "Paste your Canvas access token. In Canvas: Account, Settings, New Access Token.",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { world, page } = await canvasWorld(t);
      await page.session.execute(`
        const status = document.getElementById("canvas-status");
        window.__statuses = [];
        new MutationObserver(() => window.__statuses.push(status.textContent))
          .observe(status, { childList: true, characterData: true, subtree: true });`);
      await fill(page, c.fields);
      await page.click("canvas-submit");
      await page.waitForText("canvas-error", c.error);
      const view = await page.read();
      assert.equal(view.el("canvas-error").shown, true);
      assert.equal(view.text("canvas-status"), "");
      assert.equal(view.el("canvas-submit").disabled, false);
      const statuses = await page.session.execute("return window.__statuses;");
      assert.ok(!statuses.includes(SYNCING), "the syncing sentence never shows");
      assert.deepEqual(await world.engineCalls(), []);
      assert.equal(await readCanvasConfig(world), null, "nothing is stored");
    });
  }
});

test("the web view's own validation stops an empty or malformed address and an empty folder", async (t) => {
  const cases = [
    { name: "empty address", fields: { ...good(), url: "" } },
    { name: "not an address", fields: { ...good(), url: "school canvas" } },
    { name: "empty folder", fields: { ...good(), folder: "" } },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { world, page } = await canvasWorld(t);
      await fill(page, c.fields);
      await page.click("canvas-submit");
      const view = await page.read();
      assert.equal(view.text("canvas-status"), "");
      assert.equal(view.el("canvas-error").shown, false);
      assert.equal(view.el("canvas-submit").disabled, false);
      const valid = await page.session.execute(`return document.getElementById("canvas-form").checkValidity();`);
      assert.equal(valid, false);
      assert.equal(await readCanvasConfig(world), null);
      assert.deepEqual(await world.engineCalls(), []);
    });
  }
});

test("Enter in a field submits, and the button waits for the whole run", async (t) => {
  const { world, page } = await canvasWorld(t);
  await world.plan("sync", { log: "Synced 1 class.\n", hold: true });
  await fill(page, good());
  const folder = await page.session.find("#canvas-folder");
  await folder.type(Keys.enter);
  await page.waitForText("canvas-status", SYNCING);
  await eventually(async () => (await world.engineCalls()).length === 1, "the sync to start");
  let view = await page.read();
  assert.equal(view.el("canvas-submit").disabled, true);
  assert.equal(view.el("canvas-back").disabled, false, "only the running call's button waits");

  await world.release("sync");
  await page.waitForText("canvas-status", "Synced 1 class.");
  view = await page.read();
  assert.equal(view.el("canvas-submit").disabled, false);
});

test("a saved token is kept when the field is left empty, and Back returns to the done screen as it was", async (t) => {
  const config = JSON.stringify({ canvas_url: good().url, token: "kept-token" });
  const { world, page } = await canvasWorld(t, { config });
  await page.click("canvas-hourly");
  await page.click("canvas-back");
  await page.waitForScreen("done");
  await page.click("launch");
  await page.waitForText("done-status", "Opening Obsidian.");
  await page.click("canvas-open");
  await page.waitForScreen("canvas");
  assert.equal((await page.read()).el("canvas-hourly").checked, true, "the hourly box keeps its state");

  await world.plan("sync", { log: "Synced 5 classes.\n" });
  const { url } = good();
  await fill(page, { url, folder: "Uni", hourly: true });
  await page.click("canvas-submit");
  await page.waitForText("canvas-status", "Synced 5 classes. Hourly sync is on.");
  const stored = await readCanvasConfig(world);
  assert.equal(stored.canvas_url, url);
  assert.equal(stored.term_folder, "Uni");

  await page.click("canvas-back");
  await page.waitForScreen("done");
  const view = await page.read();
  assert.equal(view.text("done-status"), "Opening Obsidian.", "the done screen keeps its texts");
  assert.equal(view.text("done-title"), "Installed in Class Notes");
  assert.equal(view.focus, "brain");

  // Opened again, the screen shows that a token is kept, wherever it is kept.
  await page.click("canvas-open");
  await page.waitForScreen("canvas");
  const again = await page.read();
  assert.equal(again.el("canvas-url").value, url);
  assert.equal(again.el("canvas-token").value, "");
  assert.equal(again.el("canvas-token").placeholder, "Saved. Leave empty to keep it.");
  assert.equal(again.text("canvas-status"), "Last sync: Synced 5 classes.");
});

const SEEN = {
  classes: [
    { id: "101", name: "Biology 101", term: "Fall 2026", concluded: false },
    { id: "202", name: "History", term: "", concluded: false },
    { id: "10000000000012345", name: "Physics 090", term: "Spring 2026", concluded: true },
  ],
};

async function classRows(page) {
  return page.session.execute(
    `return [...document.querySelectorAll("#canvas-class-list li")].map((item) => {
       const box = item.querySelector("input[type=checkbox]");
       const label = item.querySelector("label");
       return [box.dataset.classId, label.htmlFor === box.id, box.checked,
               label.querySelector(".class-name").textContent, label.querySelector(".class-term").textContent];
     });`,
  );
}

test("before the first sync the screen says the classes come after it, and shows them after", async (t) => {
  const { world, page } = await canvasWorld(t);
  const view = await page.read();
  assert.equal(view.el("canvas-classes-note").shown, true);
  assert.equal(view.text("canvas-classes-note"), "Your classes appear here after the first sync.");
  assert.equal(view.el("canvas-class-list").shown, false);
  assert.deepEqual(await classRows(page), []);

  await world.plan("sync", { log: "Synced 2 classes.\n", classes: JSON.stringify(SEEN) });
  await fill(page, good());
  await page.click("canvas-submit");
  await page.waitForOutcome("canvas-status", SYNCING);
  assert.equal((await page.read()).text("canvas-status"), "Synced 2 classes.");
  assert.deepEqual(await classRows(page), [
    ["101", true, true, "Biology 101", "Fall 2026"],
    ["202", true, true, "History", ""],
    ["10000000000012345", true, false, "Physics 090", "Spring 2026 · concluded"],
  ]);
  const { token, ...stored } = await readCanvasConfig(world);
  assert.equal("leave_out" in stored || "bring_in" in stored, false, "no switch was there to save");
});

test("the classes of the last sync are switches, and saving writes the choice", async (t) => {
  const config = JSON.stringify({ canvas_url: good().url, token: "kept-token", leave_out: ["202"] });
  const { world, page } = await canvasWorld(t);
  await world.writeFile(path.join(world.engineDataFolder, "canvas_config.json"), config);
  await world.writeFile(path.join(world.engineDataFolder, "canvas_classes.json"), JSON.stringify(SEEN));
  await page.click("canvas-back");
  await page.waitForScreen("done");
  await page.click("canvas-open");
  await page.waitForScreen("canvas");

  let view = await page.read();
  assert.equal(view.el("canvas-classes-note").shown, false);
  assert.equal(view.el("canvas-class-list").shown, true);
  assert.deepEqual(await classRows(page), [
    ["101", true, true, "Biology 101", "Fall 2026"],
    ["202", true, false, "History", ""],
    ["10000000000012345", true, false, "Physics 090", "Spring 2026 · concluded"],
  ]);

  // A click on the class's name flips its switch.
  await page.click(`label[for="canvas-class-101"] .class-name`);
  await page.click("canvas-class-202");
  // The list shows two rows and part of a third; the student scrolls to the rest.
  await page.session.execute(
    `document.getElementById(arguments[0]).scrollIntoView({ block: "nearest" });`,
    "canvas-class-10000000000012345",
  );
  await page.click("canvas-class-10000000000012345");
  await world.plan("sync", { log: "Synced 2 classes.\n" });
  await fill(page, { folder: "School" });
  await page.click("canvas-submit");
  await page.waitForOutcome("canvas-status", SYNCING);
  assert.equal((await page.read()).text("canvas-status"), "Synced 2 classes.");

  const stored = await readCanvasConfig(world);
  assert.deepEqual(stored.leave_out, ["101"]);
  assert.deepEqual(stored.bring_in, ["10000000000012345"], "the id stays exact past 2^53");
  view = await page.read();
  assert.equal(view.el("canvas-error").shown, false);
  assert.deepEqual(
    (await classRows(page)).map(([id, , on]) => [id, on]),
    [["101", false], ["202", true], ["10000000000012345", true]],
    "shown again from what was saved",
  );
  const fits = await page.session.execute(
    `return document.getElementById("canvas-back").getBoundingClientRect().bottom <= innerHeight;`,
  );
  assert.equal(fits, true, "Back is still in the window");

  // The token saved before is kept, in the file or the session's keyring.
  await page.click("canvas-back");
  await page.click("canvas-open");
  await page.waitForScreen("canvas");
  assert.equal((await page.read()).el("canvas-token").placeholder, "Saved. Leave empty to keep it.");
});
