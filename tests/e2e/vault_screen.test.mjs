// The vault screen in the real window: what start-up lists and selects, the
// sample vault, and the folder picker's answers.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { useLauncher } from "./launcher_world.mjs";

const newWorld = useLauncher();

const EMPTY_NOTE =
  "No Obsidian vaults were found on this computer. Browse for your vault folder, or make a sample vault to try things out.";

test("with no vaults the empty note shows and Install waits until the sample vault supplies one", async (t) => {
  const world = await newWorld(t);
  const page = await world.open();
  await page.waitForScreen("vault");

  let view = await page.read();
  assert.deepEqual(view.screens, ["screen-vault"]);
  assert.equal(view.text("step"), "Step 1 of 2 · Choose a vault");
  assert.equal(view.el("vault-list").shown, false);
  assert.equal(view.el("vault-empty").shown, true);
  assert.equal(view.text("vault-empty"), EMPTY_NOTE);
  assert.equal(view.el("vault-error").shown, false);
  assert.equal(view.el("install").disabled, true);
  assert.equal(view.text("install"), "Install");
  assert.notEqual(view.focus, "install", "a disabled Install takes no focus");

  await page.click("sample");
  await page.waitForText("install", "Install into Tessarine Sample");
  view = await page.read();
  const sample = path.join(world.documentsFolder, "Tessarine Sample");
  assert.deepEqual(
    view.vaults.map(({ name, path: where, checked }) => ({ name, path: where, checked })),
    [{ name: "Tessarine Sample", path: sample, checked: "true" }],
  );
  assert.equal(view.el("vault-list").shown, true);
  assert.equal(view.el("vault-empty").shown, false);
  assert.equal(view.el("install").disabled, false);
  const notes = (await fs.readdir(sample)).filter((name) => name.endsWith(".md")).sort();
  assert.deepEqual(notes, ["ATP.md", "Cellular respiration.md", "Glycolysis.md", "Mitochondria.md"]);
});

test("the registry's vaults are listed open first, then newest, and the open one is selected", async (t) => {
  const world = await newWorld(t);
  const older = await world.vault("Older");
  const open = await world.vault("Open", { plugin: true });
  const newer = await world.vault("Newer");
  await world.registry([
    { path: older, open: false, ts: 10 },
    { path: open, open: true, ts: 1 },
    { path: path.join(world.home, "Vaults", "Deleted"), open: false, ts: 99 },
    { path: newer, ts: 20 },
  ]);
  const page = await world.open();
  await page.waitForScreen("vault");

  const view = await page.read();
  assert.deepEqual(view.vaults, [
    { name: "Open (Tessarine installed)", path: open, checked: "true", role: "radio", className: "vault" },
    { name: "Newer", path: newer, checked: "false", role: "radio", className: "vault" },
    { name: "Older", path: older, checked: "false", role: "radio", className: "vault" },
  ]);
  const list = await world.session.find("#vault-list");
  assert.equal(await list.attribute("role"), "radiogroup");
  assert.equal(await list.attribute("aria-label"), "Obsidian vaults on this computer");
  assert.equal(view.el("vault-empty").shown, false);
  assert.equal(view.text("install"), "Install into Open");
  assert.equal(view.focus, "install");

  await page.clickVault(older);
  const after = await page.read();
  assert.deepEqual(after.vaults.map((vault) => vault.checked), ["false", "false", "true"]);
  assert.equal(after.text("install"), "Install into Older");
  assert.equal(after.focusedVault, older, "the clicked entry keeps keyboard focus after the redraw");
});

test("which vault start-up selects", async (t) => {
  const cases = [
    { name: "the only vault, though not open", vaults: [["Solo", false]], saved: null, expect: "Solo" },
    { name: "nothing among several closed vaults", vaults: [["A", false], ["B", false]], saved: null, expect: null },
    { name: "the saved vault over an open one", vaults: [["Open", true], ["Saved", false]], saved: "Saved", expect: "Saved" },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const world = await newWorld(t);
      const entries = [];
      for (const [name, open] of c.vaults) entries.push({ path: await world.vault(name), open });
      await world.registry(entries);
      if (c.saved) {
        // The saved vault lost its plugin, so start-up stays on the vault screen.
        await world.saveConfig({ vaultPath: path.join(world.home, "Vaults", c.saved), vaultName: c.saved });
      }
      const page = await world.open();
      await page.waitForScreen("vault");
      const view = await page.read();
      const checked = view.vaults.filter((vault) => vault.checked === "true").map((vault) => vault.name);
      assert.deepEqual(checked, c.expect ? [c.expect] : []);
      assert.equal(view.el("install").disabled, c.expect === null);
      assert.equal(view.text("install"), c.expect ? `Install into ${c.expect}` : "Install");
    });
  }
});

test("the folder picker: a listed folder, a new folder, a cancel, and a folder that is gone", async (t) => {
  const world = await newWorld(t);
  const listed = await world.vault("Listed");
  const other = await world.vault("Other");
  const fresh = path.join(world.home, "Elsewhere", "New notes");
  await fs.mkdir(fresh, { recursive: true });
  await world.registry([{ path: listed, open: true }, { path: other, open: false }]);
  const page = await world.open();
  await page.waitForScreen("vault");
  const names = async () => (await page.read()).vaults.map((vault) => `${vault.name}:${vault.checked}`);

  await world.pick(other);
  await page.click("browse");
  await page.waitForText("install", "Install into Other");
  assert.deepEqual(await names(), ["Listed:false", "Other:true"], "no second entry for a listed folder");

  await world.pick(fresh);
  await page.click("browse");
  await page.waitForText("install", "Install into New notes");
  assert.deepEqual(await names(), ["New notes:true", "Listed:false", "Other:false"]);

  await world.pick(null);
  const before = await page.read();
  await page.click("browse");
  // A cancelled picker answers quickly; give it time to do anything it might.
  await sleep(300);
  const afterCancel = await page.read();
  assert.deepEqual(afterCancel.vaults, before.vaults);
  assert.equal(afterCancel.el("vault-error").shown, false);
  assert.equal(afterCancel.text("install"), "Install into New notes");

  const gone = path.join(world.home, "Gone");
  await world.pick(gone);
  await page.click("browse");
  await page.waitForText("vault-error", `${gone} isn't a folder that exists on this computer.`);
  let view = await page.read();
  assert.equal(view.el("vault-error").shown, true);
  assert.equal(view.text("install"), "Install into New notes", "a failed browse keeps the selection");

  await page.clickVault(listed);
  view = await page.read();
  assert.equal(view.el("vault-error").shown, false, "selecting a vault clears the failure");
  assert.equal(view.text("vault-error"), "");
});

test("a vault list that fails shows both the empty-list note and the failure", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Saved", { plugin: true });
  await world.registry([{ path: vault, open: true }]);
  await world.saveConfig({ vaultPath: vault, vaultName: "Saved" });
  const page = await world.open();
  await page.waitForScreen("done");
  // The backend's list never fails, so this one answer is scripted at the
  // page's end of the channel; every other call still reaches the launcher.
  await page.session.execute(`
    const channel = webkit.messageHandlers.bridge;
    const real = channel.postMessage.bind(channel);
    channel.postMessage = (message) =>
      message.kind === "invoke" && message.command === "list_vaults"
        ? Promise.reject(new Error("Couldn't read the vault list."))
        : real(message);`);

  await page.click("another");
  await page.waitForScreen("vault");
  let view = await page.read();
  assert.equal(view.el("vault-list").shown, false);
  assert.equal(view.el("vault-empty").shown, true);
  assert.equal(view.el("vault-error").shown, true);
  assert.equal(view.text("vault-error"), "Couldn't read the vault list.");
  assert.equal(view.el("install").disabled, true);
  assert.equal(view.text("install"), "Install");

  await page.click("sample");
  await page.waitForText("install", "Install into Tessarine Sample");
  view = await page.read();
  assert.equal(view.el("vault-error").shown, false, "a vault supplied by hand clears the failure");
  assert.deepEqual(view.vaults.map((entry) => entry.name), ["Tessarine Sample"]);
});
