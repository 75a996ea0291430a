// One case's world for Cerebrine's window: a fresh HOME, a vault folder made
// by the case, a recording `xdg-open` on PATH, and the automation build of
// the brain's window on that vault, driven through WebDriver.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before } from "node:test";

import { Driver } from "./webdriver.mjs";

export function brainAutomationExe() {
  const exe = process.env.CEREBRINE_AUTOMATION_EXE;
  if (!exe) throw new Error("CEREBRINE_AUTOMATION_EXE must name the automation build of Cerebrine's window");
  return exe;
}

const quote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;

export class BrainWorld {
  static async create(vaultName = "Study Notes & More") {
    const root = await fs.mkdtemp(path.join(os.tmpdir(), "cerebrine-e2e-"));
    const world = new BrainWorld(root, vaultName);
    await Promise.all([fs.mkdir(world.home), fs.mkdir(world.bin), fs.mkdir(world.vault)]);
    // Records the address instead of handing it to a desktop.
    await fs.writeFile(
      path.join(world.bin, "xdg-open"),
      `#!/bin/sh\nprintf '%s\\n' "$1" >> ${quote(world.openedLog)}\n`,
      { mode: 0o755 },
    );
    return world;
  }

  constructor(root, vaultName) {
    this.root = root;
    this.home = path.join(root, "home");
    this.bin = path.join(root, "bin");
    this.vault = path.join(root, vaultName);
    this.openedLog = path.join(root, "opened-urls");
    this.session = null;
  }

  // Writes files into the vault: { "folder/Note.md": "text", … }.
  async notes(files) {
    for (const [relative, text] of Object.entries(files)) {
      const file = path.join(this.vault, relative);
      await fs.mkdir(path.dirname(file), { recursive: true });
      await fs.writeFile(file, text);
    }
  }

  async openedUrls() {
    try {
      return (await fs.readFile(this.openedLog, "utf8")).split("\n").filter((line) => line !== "");
    } catch {
      return [];
    }
  }

  // Starts the window on the vault and waits for the page's first graph.
  async open(extraArgs = []) {
    const wrapper = path.join(this.root, "cerebrine");
    await fs.writeFile(
      wrapper,
      [
        "#!/bin/sh",
        `export HOME=${quote(this.home)}`,
        `export PATH=${quote(`${this.bin}:${process.env.PATH}`)}`,
        "export NO_AT_BRIDGE=1",
        `exec ${quote(brainAutomationExe())} "$@"`,
        "",
      ].join("\n"),
      { mode: 0o755 },
    );
    this.session = await this.driver.newSession(wrapper, ["--automation", ...extraArgs, this.vault], "Cerebrine");
    await this.waitFor("return !!window.cerebrine && window.cerebrine.revision() > 0", "the first graph", 60000);
    return this.session;
  }

  // Closes the window and opens it again on the same vault and HOME.
  async reopen() {
    await this.session.close();
    this.session = null;
    return this.open();
  }

  // Polls a script until it returns something truthy; a guard against a page
  // that never gets there, not a measure of speed.
  async waitFor(script, what = script, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.session.execute(script);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${what}`);
      await sleep(50);
    }
  }

  text(id) {
    return this.session.execute(`return document.getElementById(${JSON.stringify(id)}).textContent;`);
  }

  async dispose() {
    if (this.session) await this.session.close();
    await fs.rm(this.root, { recursive: true, force: true });
  }
}

// One WebKitWebDriver per test file; one window and world per case.
export function useBrain() {
  let driver = null;
  before(async () => {
    driver = await Driver.start();
  });
  after(async () => {
    await driver?.stop();
  });
  return async (t, vaultName) => {
    const world = await BrainWorld.create(vaultName);
    world.driver = driver;
    t.after(() => world.dispose());
    return world;
  };
}
