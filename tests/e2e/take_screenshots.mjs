// Walks the launcher's screens in the real window as a new user would, first
// with no vaults, then with a registry of several, and saves a screenshot of
// each to the folder given as the first argument. For looking at, not a test.
//   xvfb-run -a node tests/e2e/take_screenshots.mjs screenshots/
import fs from "node:fs/promises";
import path from "node:path";
import { execFile } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { World } from "./launcher_world.mjs";
import { ReleaseServer } from "./release_server.mjs";
import { Driver } from "./webdriver.mjs";

const run = promisify(execFile);
const out = path.resolve(process.argv[2] ?? "screenshots");
await fs.mkdir(out, { recursive: true });
const driver = await Driver.start();
const service = await ReleaseServer.start();

// Waits for two painted frames, so the shot shows the page as it is now.
async function painted(world) {
  await world.session.call("POST", "/execute/async", {
    script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
    args: [],
  });
}

// WebDriver's own screenshot never answers for the launcher's view (drawn
// without GL compositing), so the shot comes from the X display: the viewable
// window named "Tessarine" (GTK's hidden leader window carries the same name).
async function viewableWindow() {
  const { stdout: tree } = await run("xwininfo", ["-root", "-tree"]);
  for (const line of tree.split("\n")) {
    const id = line.match(/^\s*(0x[0-9a-f]+) "Tessarine"/)?.[1];
    if (!id) continue;
    const { stdout: info } = await run("xwininfo", ["-id", id]);
    if (info.includes("Map State: IsViewable")) return id;
  }
  throw new Error("no viewable Tessarine window on the display");
}

async function shoot(world, name) {
  await painted(world);
  const file = path.join(out, `${name}.png`);
  await run("import", ["-window", await viewableWindow(), file]);
  console.log(file);
}

async function save(world, name) {
  // Let transitions and the caret settle.
  await sleep(600);
  await shoot(world, name);
}

async function withWorld(options, walk) {
  const world = await World.create();
  world.driver = driver;
  world.options = options;
  try {
    await walk(world);
  } finally {
    await world.dispose();
  }
}

try {
  // A new user on a machine with no vaults.
  await withWorld({}, async (world) => {
    const page = await world.open();
    await page.waitForScreen("vault");
    await save(world, "01-vault-none");
    await page.click("sample");
    await page.waitForText("install", "Install into Tessarine Sample");
    await save(world, "02-vault-sample");
  });

  // A registry of several vaults, one with the plugin and one with a long path.
  await withWorld({ apiBase: service.base, caFile: service.caFile }, async (world) => {
    const names = ["Biology", "History notes", "Physics", "Chemistry", "Maths"];
    const entries = [];
    for (const [index, name] of names.entries()) {
      entries.push({ path: await world.vault(name, { plugin: index === 1 }), open: index === 0, ts: 100 - index });
    }
    const deep = path.join(world.home, "Documents", "School", "Year 11", "Term 2", "Revision", "Long vault name");
    await fs.mkdir(deep, { recursive: true });
    entries.push({ path: deep, open: false, ts: 99 });
    await world.registry(entries);
    const page = await world.open();
    await page.waitForScreen("vault");
    await save(world, "03-vault-several");

    await page.click("install");
    await page.waitFor(`return Number(document.getElementById("bar").getAttribute("aria-valuenow")) >= 30;`);
    await shoot(world, "04-install-progress");
    await page.waitForScreen("done");
    await save(world, "05-done");

    service.publish("1.2.0");
    await page.click("update");
    await page.waitForText("done-status", "Updated to 1.2.0. Restart Obsidian to load it.");
    await save(world, "06-done-updated");

    await page.click("canvas-open");
    await page.waitForScreen("canvas");
    await save(world, "07-canvas-first");

    await world.plan("sync", { log: "PROBLEM: Canvas didn't accept this token. Make a new one and paste it here.\n" });
    await page.type("canvas-url", "https://school.instructure.com");
    await page.type("canvas-token", "token-from-canvas");
    await page.click("canvas-hourly");
    await page.click("canvas-submit");
    await page.waitFor(`return !document.getElementById("canvas-error").hidden;`);
    await save(world, "08-canvas-problem");

    const classes = {
      classes: [
        { id: "101", name: "Biology 101", term: "Fall 2026", concluded: false },
        { id: "202", name: "History: Rome & Greece", term: "Fall 2026", concluded: false },
        { id: "303", name: "Chemistry 201", term: "Fall 2026", concluded: false },
        { id: "404", name: "Ethics 110", term: "Fall 2026", concluded: false },
        { id: "90", name: "Physics 090", term: "Spring 2026", concluded: true },
      ],
    };
    await world.plan("sync", {
      log: "Synced 4 classes: 12 pages, 31 files, 9 due dates.\n",
      exit: 0,
      classes: JSON.stringify(classes),
    });
    await page.click("canvas-submit");
    await page.waitForText("canvas-status", "Synced 4 classes: 12 pages, 31 files, 9 due dates. Hourly sync is on.");
    await save(world, "09-canvas-synced");

    await page.click("canvas-back");
    await page.click("another");
    await page.waitForScreen("vault");
    await save(world, "10-vault-after-install");
  });

  // An install that fails, and a start-up that can't find its settings.
  await withWorld({}, async (world) => {
    const vault = await world.vault("Vanished");
    await world.registry([{ path: vault, open: true }]);
    const page = await world.open();
    await page.waitForScreen("vault");
    await fs.rm(vault, { recursive: true });
    await page.click("install");
    await page.waitFor(`return !document.getElementById("install-back").hidden;`);
    await save(world, "11-install-failed");
  });
  await withWorld({}, async (world) => {
    await world.writeFile(world.settingsFolder, "");
    const page = await world.open();
    await page.waitFor(`return document.querySelector("#screen-loading p").textContent !== "Starting…";`);
    await save(world, "12-loading-failed");
  });
} finally {
  await service.stop();
  await driver.stop();
}
