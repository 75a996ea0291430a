// One case's world: a fresh HOME with Obsidian's registry, vault folders and
// launcher settings as the case needs them, a recording `xdg-open` and a
// planned test engine; then the real launcher window on it, driven through
// WebDriver, with helpers to read the page.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

import { Driver } from "./webdriver.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const TEST_ENGINE = path.join(HERE, "test_engine.sh");

export function automationExe() {
  const exe = process.env.TESSARINE_AUTOMATION_EXE;
  if (!exe) throw new Error("TESSARINE_AUTOMATION_EXE must name the automation build of the launcher");
  return exe;
}

// Where the launcher and Obsidian keep their files under a HOME on Linux.
const SETTINGS_FOLDER = [".local", "share", "app.tessarine.launcher"];
const REGISTRY_FILE = [".config", "obsidian", "obsidian.json"];
const DOCUMENTS = ["Documents"];

const quote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;

export class World {
  static async create() {
    const root = await fs.mkdtemp(path.join(os.tmpdir(), "tessarine-e2e-"));
    const world = new World(root);
    await Promise.all([
      fs.mkdir(world.home),
      fs.mkdir(world.bin),
      fs.mkdir(world.planFolder),
    ]);
    // Records the URL instead of handing it to a desktop.
    await world.writeScript(
      path.join(world.bin, "xdg-open"),
      `#!/bin/sh\nprintf '%s\\n' "$1" >> ${quote(world.openedLog)}\n`,
    );
    return world;
  }

  constructor(root) {
    this.root = root;
    this.home = path.join(root, "home");
    this.bin = path.join(root, "bin");
    this.planFolder = path.join(root, "engine-plan");
    this.openedLog = path.join(root, "opened-urls");
    this.engineLog = path.join(root, "engine-calls");
    this.pickerFile = path.join(root, "picker");
    this.session = null;
  }

  get settingsFolder() {
    return path.join(this.home, ...SETTINGS_FOLDER);
  }

  get engineDataFolder() {
    return path.join(this.settingsFolder, "engine-data");
  }

  get documentsFolder() {
    return path.join(this.home, ...DOCUMENTS);
  }

  async writeScript(file, text) {
    await fs.writeFile(file, text, { mode: 0o755 });
  }

  async writeFile(file, text) {
    await fs.mkdir(path.dirname(file), { recursive: true });
    await fs.writeFile(file, text);
  }

  // A vault folder under HOME; `plugin` puts the plugin's main.js in it.
  async vault(name, { plugin = false } = {}) {
    const folder = path.join(this.home, "Vaults", name);
    await fs.mkdir(path.join(folder, ".obsidian"), { recursive: true });
    if (plugin) await this.writeFile(this.pluginFile(folder, "main.js"), "module.exports = {};\n");
    return folder;
  }

  pluginFile(vaultFolder, name) {
    return path.join(vaultFolder, ".obsidian", "plugins", "tessarine", name);
  }

  // Obsidian's registry: entries of { path, open, ts }.
  async registry(entries) {
    const vaults = {};
    entries.forEach((entry, index) => {
      vaults[`vault${String(index).padStart(12, "0")}`] = { ts: 1700000000000, ...entry };
    });
    await this.writeFile(path.join(this.home, ...REGISTRY_FILE), JSON.stringify({ vaults }, null, 2));
  }

  async saveConfig(config) {
    await this.writeFile(path.join(this.settingsFolder, "config.json"), JSON.stringify(config, null, 2));
  }

  async readConfig() {
    return JSON.parse(await fs.readFile(path.join(this.settingsFolder, "config.json"), "utf8"));
  }

  // What the folder picker answers next: a folder, or null for cancel.
  async pick(folder) {
    await fs.writeFile(this.pickerFile, folder === null ? "" : `${folder}\n`);
  }

  // How the test engine behaves for one kind of call (brain, sync,
  // install-task): { log, exit, hold }.
  async plan(mode, { log, exit, hold, classes } = {}) {
    const base = path.join(this.planFolder, mode);
    if (log !== undefined) await fs.writeFile(`${base}.log`, log);
    if (classes !== undefined) await fs.writeFile(`${base}.classes`, classes);
    if (exit !== undefined) await fs.writeFile(`${base}.exit`, String(exit));
    if (hold) await fs.writeFile(`${base}.hold`, "");
  }

  async release(mode) {
    await fs.writeFile(path.join(this.planFolder, `${mode}.go`), "");
  }

  async lines(file) {
    try {
      return (await fs.readFile(file, "utf8")).split("\n").filter((line) => line !== "");
    } catch {
      return [];
    }
  }

  openedUrls() {
    return this.lines(this.openedLog);
  }

  engineCalls() {
    return this.lines(this.engineLog);
  }

  // Starts the launcher window on this world and waits for its page.
  async open({ apiBase, caFile } = this.options) {
    const wrapper = path.join(this.root, "launcher");
    await this.writeScript(
      wrapper,
      [
        "#!/bin/sh",
        `export HOME=${quote(this.home)}`,
        `export PATH=${quote(`${this.bin}:${process.env.PATH}`)}`,
        "export NO_AT_BRIDGE=1",
        `export TESSARINE_TEST_ENGINE_CALLS=${quote(this.engineLog)}`,
        `export TESSARINE_TEST_ENGINE_PLAN=${quote(this.planFolder)}`,
        `export TESSARINE_TEST_ENGINE_DATA=${quote(this.engineDataFolder)}`,
        `exec ${quote(automationExe())} "$@"`,
        "",
      ].join("\n"),
    );
    const args = ["--automation", "--engine", TEST_ENGINE, "--pick-from", this.pickerFile];
    if (apiBase !== undefined) args.push("--api-base", apiBase);
    if (caFile !== undefined) args.push("--ca-file", caFile);
    this.session = await this.driver.newSession(wrapper, args);
    this.page = new Page(this.session);
    await this.page.waitFor("return document.readyState === 'complete' && !!document.getElementById('step')");
    return this.page;
  }

  async dispose() {
    if (this.session) await this.session.close();
    await fs.rm(this.root, { recursive: true, force: true });
  }
}

// Reads the page in one round trip: every element with an id, the list of
// vaults, the visible screens and the focused element.
const READ_PAGE = `
  const out = { elements: {} };
  for (const element of document.querySelectorAll("[id]")) {
    out.elements[element.id] = {
      text: element.textContent,
      hidden: element.hidden,
      shown: element.closest("[hidden]") === null,
      disabled: "disabled" in element ? element.disabled : null,
      value: "value" in element ? element.value : null,
      checked: "checked" in element ? element.checked : null,
      placeholder: element.getAttribute("placeholder"),
    };
  }
  out.screens = [...document.querySelectorAll("section.screen")].filter((s) => !s.hidden).map((s) => s.id);
  out.vaults = [...document.querySelectorAll("#vault-list > *")].map((button) => ({
    name: button.querySelector(".vault-name")?.textContent,
    path: button.querySelector(".vault-path")?.textContent,
    checked: button.getAttribute("aria-checked"),
    role: button.getAttribute("role"),
    className: button.className,
  }));
  out.focus = document.activeElement?.id || null;
  out.focusedVault = document.activeElement?.classList.contains("vault")
    ? document.activeElement.querySelector(".vault-path")?.textContent : null;
  return out;
`;

export class Page {
  constructor(session) {
    this.session = session;
  }

  async read() {
    const state = await this.session.execute(READ_PAGE);
    const el = (id) => {
      const element = state.elements[id];
      if (!element) throw new Error(`no element #${id} on the page`);
      return element;
    };
    return { ...state, el, text: (id) => el(id).text };
  }

  // Polls a script until it returns something truthy; a guard against a
  // page that never gets there, not a measure of speed.
  async waitFor(script, what = script, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.session.execute(script);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${what}`);
      await sleep(25);
    }
  }

  waitForScreen(name) {
    return this.waitFor(
      `const s = document.getElementById("screen-${name}"); return !!s && !s.hidden;`,
      `screen ${name}`,
    );
  }

  waitForText(id, text) {
    return this.waitFor(
      `return document.getElementById(${JSON.stringify(id)}).textContent === ${JSON.stringify(text)};`,
      `#${id} to read ${JSON.stringify(text)}`,
    );
  }

  // Waits until a text is neither empty nor the given interim text.
  async waitForOutcome(id, interim) {
    await this.waitFor(
      `const t = document.getElementById(${JSON.stringify(id)}).textContent;
       const b = document.getElementById("canvas-submit");
       return t !== ${JSON.stringify(interim)} && !b.disabled;`,
      `#${id} to move past ${JSON.stringify(interim)}`,
    );
  }

  async click(selector) {
    const element = await this.session.find(/^[\w-]+$/.test(selector) ? `#${selector}` : selector);
    await element.click();
  }

  async clickVault(folder) {
    const index = await this.session.execute(
      `return [...document.querySelectorAll("#vault-list > .vault")].findIndex((b) => b.querySelector(".vault-path").textContent === arguments[0]) + 1;`,
      folder,
    );
    if (index === 0) throw new Error(`no vault ${folder} in the list`);
    await this.click(`#vault-list > .vault:nth-child(${index})`);
  }

  async type(id, text, { clear = true } = {}) {
    const element = await this.session.find(`#${id}`);
    if (clear) await element.clear();
    if (text !== "") await element.type(text);
  }

  // Records every value an attribute takes from now on (null when removed),
  // for flows too quick to catch by polling.
  async watchAttribute(id, attribute) {
    await this.session.execute(
      `const [id, name] = arguments;
       const element = document.getElementById(id);
       const olds = ((window.__watched ??= {})[id + "@" + name] = []);
       new MutationObserver((records) => { for (const r of records) olds.push(r.oldValue); })
         .observe(element, { attributes: true, attributeFilter: [name], attributeOldValue: true });`,
      id,
      attribute,
    );
  }

  // The values the watched attribute took, in order.
  watched(id, attribute) {
    return this.session.execute(
      `const [id, name] = arguments;
       const olds = window.__watched[id + "@" + name];
       if (olds.length === 0) return [];
       return [...olds.slice(1), document.getElementById(id).getAttribute(name)];`,
      id,
      attribute,
    );
  }
}

// Polls a condition on the test's side (files, the service) until it holds.
export async function eventually(condition, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

// One WebKitWebDriver for the test file; each case gets a fresh world whose
// window and folders go when the case ends.
export function useLauncher() {
  let driver = null;
  before(async () => {
    driver = await Driver.start();
  });
  after(async () => {
    await driver?.stop();
  });
  return async (t, options = {}) => {
    const world = await World.create();
    world.driver = driver;
    world.options = options;
    t.after(() => world.dispose());
    return world;
  };
}
