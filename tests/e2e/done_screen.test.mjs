// The done screen through the real window: start-up straight onto it, and
// what Launch Obsidian, Open Cerebrine and Check for updates report.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { eventually, useLauncher } from "./launcher_world.mjs";
import { ReleaseServer } from "./release_server.mjs";

const NOTE_REGISTERED =
  "Open Cerebrine to see your notes as a 3D brain. For the study tools inside Obsidian, turn on community plugins in Obsidian's settings once.";
const NOTE_UNREGISTERED =
  "Obsidian hasn't opened this folder yet. Launch Obsidian, choose Open folder as vault and pick this folder, then turn on community plugins.";

let service;
before(async () => {
  service = await ReleaseServer.start();
});
after(async () => {
  await service?.stop();
});
const newWorld = useLauncher();

// A world whose saved vault still holds the plugin, so the launcher opens on
// the done screen.
async function installedWorld(t, { name = "My Notes", registered = true } = {}) {
  service.reset();
  const world = await newWorld(t, { apiBase: service.base, caFile: service.caFile });
  const vault = await world.vault(name, { plugin: true });
  await world.registry(registered ? [{ path: vault, open: false }] : []);
  await world.saveConfig({ vaultPath: vault, vaultName: name });
  const page = await world.open();
  await page.waitForScreen("done");
  return { world, vault, page };
}

test("a saved vault that still has the plugin opens straight on the done screen", async (t) => {
  for (const registered of [true, false]) {
    await t.test(registered ? "listed by Obsidian" : "not listed by Obsidian", async (t) => {
      const { page } = await installedWorld(t, { registered });
      const view = await page.read();
      assert.deepEqual(view.screens, ["screen-done"]);
      assert.equal(view.text("done-title"), "Installed in My Notes");
      assert.equal(view.text("done-detail"), "Tessarine plugin 1.0.0");
      assert.equal(view.text("done-note"), registered ? NOTE_REGISTERED : NOTE_UNREGISTERED);
      assert.equal(view.text("done-status"), "");
      assert.equal(view.text("step"), "");
      assert.equal(view.focus, "brain");
      for (const [id, label] of [
        ["brain", "Open Cerebrine"],
        ["canvas-open", "Canvas sync"],
        ["launch", "Launch Obsidian"],
        ["update", "Check for updates"],
        ["another", "Install into another vault"],
      ]) {
        assert.equal(view.text(id), label);
        assert.equal(view.el(id).disabled, false);
      }
    });
  }
});

test("the loading screen shows a start-up failure and goes no further", async (t) => {
  const world = await newWorld(t);
  // A file where the settings folder must go makes get_state fail.
  await world.writeFile(world.settingsFolder, "not a folder");
  const page = await world.open();
  await page.waitFor(
    `return document.querySelector("#screen-loading p").textContent.startsWith("Couldn't create ");`,
    "the failure on the loading screen",
  );
  const view = await page.read();
  assert.deepEqual(view.screens, ["screen-loading"]);
  assert.match(view.text("screen-loading"), new RegExp(`Couldn't create ${world.settingsFolder}: .+`));
});

test("Launch Obsidian opens the vault, or Obsidian's vault list, and reports which", async (t) => {
  const cases = [
    { registered: true, url: "obsidian://open?vault=My%20Notes", status: "Opening Obsidian." },
    {
      registered: false,
      url: "obsidian://choose-vault",
      status: "Opening Obsidian's vault list. Choose Open folder as vault.",
    },
  ];
  for (const c of cases) {
    await t.test(c.url, async (t) => {
      const { world, page } = await installedWorld(t, { registered: c.registered });
      await page.click("launch");
      await page.waitForText("done-status", c.status);
      assert.deepEqual(await world.openedUrls(), [c.url]);
    });
  }
});

test("Launch Obsidian shows the backend's sentence when no vault is saved any more", async (t) => {
  const { world, page } = await installedWorld(t);
  await fs.rm(path.join(world.settingsFolder, "config.json"));
  await page.click("launch");
  await page.waitForText("done-status", "Install into a vault first.");
  assert.deepEqual(await world.openedUrls(), []);
});

test("Open Cerebrine starts the engine on the saved vault and is disabled while it starts", async (t) => {
  const { world, vault, page } = await installedWorld(t);
  await page.watchAttribute("brain", "disabled");
  await page.click("brain");
  await page.waitFor(`return !document.getElementById("brain").disabled;`, "brain enabled again");
  const view = await page.read();
  assert.equal(view.text("done-status"), "Opening Cerebrine. The first time takes a few seconds.");
  assert.deepEqual(await page.watched("brain", "disabled"), ["", null]);
  // The engine runs detached; it records its command line when it gets going.
  await eventually(async () => (await world.engineCalls()).length > 0, "the engine to start");
  assert.deepEqual(await world.engineCalls(), [`brain ${vault}`]);
});

test("Open Cerebrine reports a vault folder that has gone", async (t) => {
  const { world, vault, page } = await installedWorld(t);
  await fs.rm(vault, { recursive: true });
  await page.click("brain");
  await page.waitForText("done-status", "The vault folder isn't there any more. Choose your vault again.");
  await page.waitFor(`return !document.getElementById("brain").disabled;`, "brain enabled again");
  assert.deepEqual(await world.engineCalls(), []);
});

test("Check for updates against the service", async (t) => {
  const cases = [
    {
      name: "a newer release goes into the saved vault",
      serve: () => service.publish("1.2.0"),
      status: "Updated to 1.2.0. Restart Obsidian to load it.",
      detail: "Tessarine plugin 1.2.0",
      vaultMain: (files) => files["main.js"],
    },
    {
      name: "a newer release is only downloaded when the vault lost its plugin",
      serve: () => service.publish("1.3.0"),
      dropPlugin: true,
      status: "Downloaded 1.3.0. Install into a vault to use it.",
      detail: "Tessarine plugin 1.3.0",
    },
    {
      name: "no release on the service",
      serve: () => {},
      status: "You're up to date (1.0.0).",
      detail: "Tessarine plugin 1.0.0",
    },
    {
      name: "the same version as installed",
      serve: () => service.publish("1.0.0"),
      status: "You're up to date (1.0.0).",
      detail: "Tessarine plugin 1.0.0",
    },
    {
      name: "the service fails",
      serve: () => service.route("/api/plugin-release", { status: 503, body: "busy" }),
      status: "The update server answered with an error (503). Try again later.",
      detail: "Tessarine plugin 1.0.0",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { world, vault, page } = await installedWorld(t);
      const files = c.serve();
      if (c.dropPlugin) await fs.rm(world.pluginFile(vault, "main.js"));
      await page.click("update");
      await page.waitFor(
        `return !document.getElementById("update").disabled && document.getElementById("done-status").textContent !== "Checking for updates";`,
        "the update check to end",
      );
      const view = await page.read();
      assert.equal(view.text("done-status"), c.status);
      assert.equal(view.text("done-detail"), c.detail);
      assert.ok(service.requests.includes("/api/plugin-release"), "the page's check reached the service");
      if (c.vaultMain) assert.equal(await fs.readFile(world.pluginFile(vault, "main.js"), "utf8"), c.vaultMain(files));
    });
  }
});

test("Check for updates is disabled and says so while the service is slow", async (t) => {
  const { page } = await installedWorld(t);
  let answer;
  service.route("/api/plugin-release", { status: 404, body: "", gate: new Promise((resolve) => (answer = resolve)) });
  await page.click("update");
  await eventually(() => service.requests.includes("/api/plugin-release"), "the check to reach the service");
  const waiting = await page.read();
  assert.equal(waiting.el("update").disabled, true);
  assert.equal(waiting.text("done-status"), "Checking for updates");
  assert.equal(waiting.el("brain").disabled, false, "only the button of the running call waits");
  answer();
  await page.waitForText("done-status", "You're up to date (1.0.0).");
  assert.equal((await page.read()).el("update").disabled, false);
});
