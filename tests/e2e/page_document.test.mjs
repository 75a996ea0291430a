// The document as the window shows it right after start-up on the vault
// screen: every control's kind, classes, roles and live regions, and the
// texts of the screens not yet visited, which start-up leaves as they load.
import assert from "node:assert/strict";
import { test } from "node:test";

import { useLauncher } from "./launcher_world.mjs";

const newWorld = useLauncher();

// id: [tag, classes, attributes that must be present with these values, text].
// `hidden: true` means the attribute is there; absent keys are not checked.
const ELEMENTS = {
  step: ["span", "step", {}, "Step 1 of 2 · Choose a vault"],
  "screen-loading": ["section", "screen", { hidden: true }, "Starting…"],
  "screen-vault": ["section", "screen", { hidden: false }],
  "vault-list": ["div", "vaults", { role: "radiogroup", "aria-label": "Obsidian vaults on this computer" }],
  "vault-empty": ["p", "muted", {}],
  "vault-error": ["p", "error", { role: "alert", hidden: true }, ""],
  browse: ["button", "btn", { type: "button" }, "Browse for a folder"],
  sample: ["button", "btn", { type: "button" }, "Make a sample vault"],
  install: ["button", "btn solid wide", { type: "button" }],
  "screen-install": ["section", "screen", { hidden: true }],
  "install-label": ["p", "muted", { "aria-live": "polite" }, "Getting ready"],
  bar: ["div", "bar", { role: "progressbar", "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": "0" }],
  "bar-fill": ["div", "", {}, ""],
  "install-error": ["p", "error", { role: "alert", hidden: true }, ""],
  "install-back": ["button", "btn", { type: "button", hidden: true }, "Back to vaults"],
  "screen-done": ["section", "screen", { hidden: true }],
  "done-title": ["h1", "", {}, "Installed"],
  "done-detail": ["p", "muted", {}, ""],
  "done-note": ["p", "note", {}, ""],
  brain: ["button", "btn solid wide", { type: "button" }, "Open Cerebrine"],
  "canvas-open": ["button", "btn wide", { type: "button" }, "Canvas sync"],
  launch: ["button", "btn", { type: "button" }, "Launch Obsidian"],
  update: ["button", "btn", { type: "button" }, "Check for updates"],
  "done-status": ["p", "status", { "aria-live": "polite" }, ""],
  another: ["button", "link", { type: "button" }, "Install into another vault"],
  "screen-canvas": ["section", "screen", { hidden: true }],
  "canvas-classes": ["fieldset", "classes", {}],
  "canvas-classes-note": ["p", "classes-note", { hidden: false }, "Your classes appear here after the first sync."],
  "canvas-class-list": ["ul", "class-list", { hidden: true }, ""],
  "canvas-form": ["form", "", {}],
  "canvas-url": ["input", "", { type: "url", required: true, autocomplete: "off", spellcheck: "false" }],
  "canvas-token": [
    "input",
    "",
    { type: "password", required: false, autocomplete: "off", spellcheck: "false", placeholder: null },
  ],
  "canvas-folder": ["input", "", { type: "text", required: true, autocomplete: "off", spellcheck: "false" }],
  "canvas-hourly": ["input", "", { type: "checkbox" }],
  "canvas-error": ["p", "error", { role: "alert", hidden: true }, ""],
  "canvas-submit": ["button", "btn solid", { type: "submit" }, "Save and sync now"],
  "canvas-status": ["p", "status", { "aria-live": "polite" }, ""],
  "canvas-back": ["button", "link", { type: "button" }, "Back"],
};

const READ = `
  const read = (element) => ({
    tag: element.tagName.toLowerCase(),
    classes: element.className,
    attributes: Object.fromEntries([...element.attributes].map((a) => [a.name, a.value])),
    text: element.textContent.trim(),
    parent: element.parentElement.id || element.parentElement.className || element.parentElement.tagName.toLowerCase(),
    screen: element.closest("section.screen")?.id ?? null,
  });
  const ids = {};
  for (const element of document.querySelectorAll("[id]")) ids[element.id] = read(element);
  const mark = document.querySelector("header .mark");
  return {
    ids,
    title: document.title,
    lang: document.documentElement.lang,
    column: [...document.body.children].map((child) => child.tagName.toLowerCase()),
    header: [...document.querySelector("header").children].map((child) => child.className),
    mark: [...mark.childNodes].map((node) => node.nodeType === 3
      ? { text: node.textContent }
      : { span: node.textContent, ariaHidden: node.getAttribute("aria-hidden") }),
    screens: [...document.querySelector("main").children].map((child) => [child.tagName.toLowerCase(), child.id]),
    headings: [...document.querySelectorAll("section.screen h1")].map((h) => [h.closest("section").id, h.textContent]),
    muted: [...document.querySelectorAll("#screen-canvas > p.muted")].map((p) => p.textContent),
    buttonTypes: [...document.querySelectorAll("button")].filter((b) => b.type !== "button").map((b) => b.id),
    rows: [...document.querySelectorAll(".row")].map((row) => [...row.children].map((child) => child.id)),
    formRows: [...document.querySelector("#canvas-form").querySelectorAll("input, p, button, label.check")]
      .map((element) => element.id || element.className),
    labels: [...document.querySelectorAll("label")].map((label) => [label.htmlFor, label.textContent.trim(), label.className]),
    checkParent: document.getElementById("canvas-hourly").parentElement.className,
    values: ["canvas-url", "canvas-token", "canvas-folder"].map((id) => document.getElementById(id).value),
    hourly: document.getElementById("canvas-hourly").checked,
    urlPlaceholder: document.getElementById("canvas-url").placeholder,
  };`;

test("every control's kind, classes, roles, live regions and first text", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Notes");
  await world.registry([{ path: vault, open: true }]);
  const page = await world.open();
  await page.waitForScreen("vault");
  const doc = await page.session.execute(READ);

  assert.equal(doc.title, "Tessarine");
  assert.equal(doc.lang, "en");
  assert.deepEqual(doc.column, ["header", "main"]);
  assert.deepEqual(doc.header, ["mark", "step"]);
  assert.deepEqual(doc.mark, [
    { span: "[[", ariaHidden: "true" },
    { text: "Tessarine" },
    { span: "]]", ariaHidden: "true" },
  ]);
  assert.deepEqual(doc.screens, [
    ["section", "screen-loading"],
    ["section", "screen-vault"],
    ["section", "screen-install"],
    ["section", "screen-done"],
    ["section", "screen-canvas"],
  ]);
  assert.deepEqual(doc.headings, [
    ["screen-vault", "Choose your vault"],
    ["screen-install", "Installing"],
    ["screen-done", "Installed"],
    ["screen-canvas", "Canvas sync"],
  ]);
  assert.deepEqual(doc.muted, [
    "Copies your classes' pages, files, assignments, discussions, quizzes, grades and calendar into your vault. Your token stays on this computer.",
  ]);

  for (const [id, [tag, classes, attributes, text]] of Object.entries(ELEMENTS)) {
    const element = doc.ids[id];
    assert.ok(element, `#${id} is on the page`);
    assert.equal(element.tag, tag, `#${id} tag`);
    assert.equal(element.classes, classes, `#${id} classes`);
    for (const [name, value] of Object.entries(attributes)) {
      const has = name in element.attributes;
      if (typeof value === "boolean") assert.equal(has, value, `#${id} [${name}]`);
      else if (value === null) assert.equal(has, false, `#${id} has no ${name}`);
      else assert.equal(element.attributes[name], value, `#${id} [${name}]`);
    }
    if (text !== undefined) assert.equal(element.text, text, `#${id} text`);
  }

  assert.deepEqual(doc.buttonTypes, ["canvas-submit"], "every other button, vault entries too, is type button");
  assert.deepEqual(doc.rows, [["browse", "sample"], ["launch", "update"]]);
  assert.deepEqual(doc.formRows, [
    "canvas-url",
    "canvas-token",
    "canvas-folder",
    "check",
    "canvas-hourly",
    "canvas-error",
    "canvas-submit",
    "canvas-status",
  ]);
  assert.equal(doc.ids["canvas-back"].screen, "screen-canvas");
  assert.notEqual(doc.ids["canvas-back"].parent, "canvas-form", "Back stands outside the form");
  assert.deepEqual(doc.labels, [
    ["canvas-url", "Your school's Canvas address", ""],
    ["canvas-token", "Access token (Canvas: Account, Settings, New Access Token)", ""],
    ["canvas-folder", "Folder in your vault for classes", ""],
    ["canvas-hourly", "Also sync every hour in the background", "check"],
  ]);
  assert.equal(doc.checkParent, "check", "the hourly box sits inside its label");
  assert.deepEqual(doc.values, ["", "", "School"]);
  assert.equal(doc.hourly, false);
  assert.match(doc.urlPlaceholder, /^https:\/\/[^\s/]+\.[^\s/]+/);
});

test("a click on a field's label puts the focus in the field", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Notes", { plugin: true });
  await world.saveConfig({ vaultPath: vault, vaultName: "Notes" });
  const page = await world.open();
  await page.waitForScreen("done");
  await page.click("canvas-open");
  await page.waitForScreen("canvas");
  for (const id of ["canvas-token", "canvas-folder", "canvas-url"]) {
    await page.click(`label[for="${id}"]`);
    assert.equal((await page.read()).focus, id);
  }
  await page.click(`label[for="canvas-hourly"]`);
  assert.equal((await page.read()).el("canvas-hourly").checked, true, "the label ticks the box");
});
