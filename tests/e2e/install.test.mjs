// The install through the real window: the progress bar, the done screen it
// leads to, and a failed install with the way back.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { useLauncher } from "./launcher_world.mjs";

const newWorld = useLauncher();

const NOTE_REGISTERED =
  "Open Cerebrine to see your notes as a 3D brain. For the study tools inside Obsidian, turn on community plugins in Obsidian's settings once.";
const NOTE_UNREGISTERED =
  "Obsidian hasn't opened this folder yet. Launch Obsidian, choose Open folder as vault and pick this folder, then turn on community plugins.";
const UNUSUAL =
  "community-plugins.json in this vault looks unusual, so it was left alone. In Obsidian open Settings, then Community plugins, and switch Tessarine on yourself.";

test("an install moves the bar from 5 to 100 and lands on the done screen", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Biology");
  await world.registry([{ path: vault, open: true }]);
  const page = await world.open();
  await page.waitForScreen("vault");
  await page.watchAttribute("bar", "aria-valuenow");
  await page.watchAttribute("bar-fill", "style");

  await page.click("install");
  const during = await page.read();
  assert.deepEqual(during.screens, ["screen-install"]);
  assert.equal(during.text("step"), "Step 2 of 2 · Install");
  assert.equal(during.el("install-back").shown, false);
  assert.equal(during.el("install-error").shown, false);

  await page.waitForScreen("done");
  assert.deepEqual(await page.watched("bar", "aria-valuenow"), ["0", "5", "15", "30", "45", "60", "90", "100"]);
  const widths = (await page.watched("bar-fill", "style")).map((style) => style.match(/width:\s*([\d.]+%)/)?.[1]);
  assert.deepEqual(widths, ["0%", "5%", "15%", "30%", "45%", "60%", "90%", "100%"]);

  const done = await page.read();
  assert.equal(done.text("install-label"), "Done", "the last label stays under the bar");
  assert.equal(done.text("done-title"), "Installed in Biology");
  assert.equal(done.text("done-detail"), "Tessarine plugin 1.0.0");
  assert.equal(done.text("done-note"), NOTE_REGISTERED);
  assert.equal(done.text("done-status"), "");
  assert.equal(done.text("step"), "");
  assert.equal(done.focus, "brain");
  await fs.access(world.pluginFile(vault, "main.js"));
  assert.deepEqual(await world.readConfig(), { vaultPath: vault, vaultName: "Biology" });
});

test("the install labels follow the installer's steps", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Labels");
  await world.registry([{ path: vault, open: true }]);
  const page = await world.open();
  await page.waitForScreen("vault");
  await page.session.execute(`
    const label = document.getElementById("install-label");
    window.__labels = [];
    new MutationObserver(() => {
      if (window.__labels.at(-1) !== label.textContent) window.__labels.push(label.textContent);
    }).observe(label, { childList: true, characterData: true, subtree: true });`);
  await page.click("install");
  await page.waitForScreen("done");
  const labels = await page.session.execute("return window.__labels;");
  assert.deepEqual(labels, [
    "Getting ready",
    "Checking the vault folder",
    "Creating the plugin folder",
    "Writing main.js",
    "Writing manifest.json",
    "Writing styles.css",
    "Switching the plugin on",
    "Done",
  ]);
});

test("the done note follows the install's outcome", async (t) => {
  const cases = [
    { name: "a folder Obsidian lists", registered: true, plugins: null, note: NOTE_REGISTERED },
    { name: "a folder Obsidian doesn't list", registered: false, plugins: null, note: NOTE_UNREGISTERED },
    { name: "an unusual plugin list replaces the note with its warning", registered: true, plugins: "{}", note: UNUSUAL },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const world = await newWorld(t);
      const vault = await world.vault("Notes");
      if (c.plugins !== null) await world.writeFile(path.join(vault, ".obsidian", "community-plugins.json"), c.plugins);
      if (c.registered) await world.registry([{ path: vault, open: true }]);
      const page = await world.open();
      await page.waitForScreen("vault");
      if (!c.registered) {
        await world.pick(vault);
        await page.click("browse");
        await page.waitForText("install", "Install into Notes");
      }
      await page.click("install");
      await page.waitForScreen("done");
      assert.equal((await page.read()).text("done-note"), c.note);
    });
  }
});

test("a failed install keeps the bar where it stopped and leads back to a fresh vault list", async (t) => {
  const world = await newWorld(t);
  const doomed = await world.vault("Doomed");
  const kept = await world.vault("Kept");
  await world.registry([{ path: doomed, open: true }, { path: kept, open: false }]);
  const page = await world.open();
  await page.waitForScreen("vault");
  assert.equal((await page.read()).text("install"), "Install into Doomed");
  await fs.rm(doomed, { recursive: true });

  await page.click("install");
  await page.waitFor(`return !document.getElementById("install-back").hidden;`, "the way back");
  const failed = await page.read();
  assert.deepEqual(failed.screens, ["screen-install"]);
  assert.equal(failed.text("install-error"), `${doomed} isn't a folder that exists on this computer.`);
  assert.equal(failed.el("install-error").shown, true);
  assert.equal(failed.text("install-label"), "The install stopped. Nothing in your notes was changed.");
  assert.equal(failed.text("install-back"), "Back to vaults");
  const bar = await world.session.find("#bar");
  assert.equal(await bar.attribute("aria-valuenow"), "5");
  await assert.rejects(fs.access(path.join(world.settingsFolder, "config.json")), "nothing is remembered");

  await page.click("install-back");
  await page.waitForScreen("vault");
  const back = await page.read();
  assert.deepEqual(back.vaults.map((vault) => vault.name), ["Kept"], "the list is read again");
  assert.equal(back.text("install"), "Install into Kept");
  assert.equal(back.focus, "install");

  // A second install starts from an empty bar and a clean screen.
  await page.watchAttribute("bar", "aria-valuenow");
  await page.click("install");
  await page.waitForScreen("done");
  assert.equal((await page.watched("bar", "aria-valuenow"))[0], "0");
  assert.equal((await page.read()).text("done-title"), "Installed in Kept");
});

test("after an install, another vault starts from the one just installed into", async (t) => {
  const world = await newWorld(t);
  const open = await world.vault("Open");
  const chosen = await world.vault("Chosen");
  await world.registry([{ path: open, open: true }, { path: chosen, open: false }]);
  const page = await world.open();
  await page.waitForScreen("vault");
  await page.clickVault(chosen);
  await page.click("install");
  await page.waitForScreen("done");

  await page.click("another");
  await page.waitForScreen("vault");
  const view = await page.read();
  assert.deepEqual(
    view.vaults.map((vault) => [vault.name, vault.checked]),
    [["Open", "false"], ["Chosen (Tessarine installed)", "true"]],
  );
  assert.equal(view.text("install"), "Install into Chosen");
  assert.equal(view.text("step"), "Step 1 of 2 · Choose a vault");
});
