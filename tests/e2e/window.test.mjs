// The window's half of the bridge and the page's environment, seen from the
// page: answers and rejections as bridge.js hands them on, events in order
// and before their call's answer, the scripted folder picker, the content
// security policy, and a page that cannot leave its origin.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { test } from "node:test";

import { useLauncher } from "./launcher_world.mjs";

const newWorld = useLauncher();

// Runs `body` as an async function with the page's own bridge module (the
// same instance the page uses) as `bridge` and the given arguments as `args`.
async function inPage(world, body, ...args) {
  const script = `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    import("./bridge.js")
      .then((bridge) => (async (bridge, args) => { ${body} })(bridge, args))
      .then((value) => done({ value }), (error) => done({ thrown: error instanceof Error ? "Error: " + error.message : error }));`;
  const answer = await world.session.call("POST", "/execute/async", { script, args });
  if ("thrown" in answer) throw new Error(`the page threw ${JSON.stringify(answer.thrown)}`);
  return answer.value;
}

// What a promise settled with, as a plain record the test can compare.
const SETTLE = `
  const settle = (promise) => promise.then(
    (value) => ({ resolved: value }),
    (reason) => ({ rejected: reason, type: typeof reason }));`;

test("answers arrive as values and failures as plain strings", async (t) => {
  const world = await newWorld(t);
  await world.open();
  const outcomes = await inPage(
    world,
    `${SETTLE}
     return {
       state: await settle(bridge.invoke("get_state", {})),
       noArgs: await settle(bridge.invoke("get_state")),
       keys: Object.keys(await bridge.invoke("get_state", { ignored: 1 })),
       vaults: await settle(bridge.invoke("list_vaults", {})),
       unknown: await settle(bridge.invoke("Get_State", {})),
       missing: await settle(bridge.invoke("install_plugin", { vault_path: "/x" })),
       wrongType: await settle(bridge.invoke("inspect_folder", { path: null })),
       notObject: await settle(bridge.invoke("inspect_folder", [])),
     };`,
  );
  assert.equal(outcomes.state.resolved.vaultPath, null);
  assert.equal(outcomes.state.resolved.vaultName, null);
  assert.equal(typeof outcomes.state.resolved.pluginVersion, "string");
  assert.deepEqual(outcomes.noArgs, outcomes.state);
  assert.deepEqual(outcomes.keys, ["vaultPath", "vaultName", "pluginVersion", "apiBase"]);
  assert.deepEqual(outcomes.vaults, { resolved: [] });
  assert.deepEqual(outcomes.unknown, { rejected: "Command Get_State not found", type: "string" });
  assert.deepEqual(outcomes.missing, {
    rejected: "command install_plugin missing required key vaultPath",
    type: "string",
  });
  assert.equal(outcomes.wrongType.type, "string");
  assert.match(outcomes.wrongType.rejected, /^invalid args `path` for command `inspect_folder`: /);
  assert.deepEqual(outcomes.notObject, {
    rejected: "command inspect_folder missing required key path",
    type: "string",
  });
});

test("progress events reach every listener in order, before the install's answer", async (t) => {
  const world = await newWorld(t);
  const vault = await world.vault("Chemistry");
  await world.open();
  const seen = await inPage(
    world,
    `const log = [];
     bridge.listen("install-progress", (event) => log.push(event.payload.percent));
     const stop = bridge.listen("install-progress", (event) => log.push("stopped " + event.payload.percent));
     stop();
     const labels = [];
     bridge.listen("install-progress", (event) => labels.push(typeof event.payload.label));
     const result = await bridge.invoke("install_plugin", { vaultPath: args[0] });
     log.push("answered " + result.vaultName);
     return { log, labels };`,
    vault,
  );
  assert.deepEqual(seen.log, [5, 15, 30, 45, 60, 90, 100, "answered Chemistry"]);
  assert.deepEqual(seen.labels, Array(7).fill("string"));
});

test("the folder picker answers the chosen folder, then null when cancelled", async (t) => {
  const world = await newWorld(t);
  await world.open();
  const folder = path.join(world.home, "Vaults", "Études d'été");
  await world.pick(folder);
  const chosen = await inPage(world, `return await bridge.pickFolder({ title: "Choose" });`);
  assert.equal(chosen, folder);
  await world.pick(null);
  const cancelled = await inPage(world, `return await bridge.pickFolder({ title: "Choose" });`);
  assert.equal(cancelled, null);
});

test("the content security policy refuses inline script, eval, connections and other origins", async (t) => {
  const world = await newWorld(t);
  await world.open();
  const outcome = await inPage(
    world,
    `const violations = [];
     document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
     const inline = document.createElement("script");
     inline.textContent = "window.__inlineRan = true;";
     document.head.append(inline);
     let evalRan = false;
     try { evalRan = eval("true"); } catch {}
     let fetched = "not tried";
     try { await fetch("app://localhost/index.html"); fetched = "fetched"; } catch { fetched = "refused"; }
     const loads = (tag, attrs) => new Promise((resolve) => {
       const element = document.createElement(tag);
       element.onload = () => resolve("loaded");
       element.onerror = () => resolve("refused");
       Object.assign(element, attrs);
       document.head.append(element);
       setTimeout(() => resolve("no answer"), 3000);
     });
     const foreignScript = await loads("script", { src: "https://example.com/x.js" });
     const foreignStyle = await loads("link", { rel: "stylesheet", href: "https://example.com/x.css" });
     const ownStyle = await loads("link", { rel: "stylesheet", href: "style.css" });
     const missing = await loads("script", { src: "no-such-file.js" });
     await new Promise((r) => setTimeout(r, 100));
     return { inlineRan: window.__inlineRan === true, evalRan, fetched, foreignScript, foreignStyle,
              ownStyle, missing, violations: [...new Set(violations)].sort(), origin: self.origin,
              secure: window.isSecureContext };`,
  );
  assert.equal(outcome.inlineRan, false);
  assert.equal(outcome.evalRan, false);
  assert.equal(outcome.fetched, "refused");
  assert.equal(outcome.foreignScript, "refused");
  assert.equal(outcome.foreignStyle, "refused");
  assert.equal(outcome.ownStyle, "loaded");
  assert.equal(outcome.missing, "refused");
  for (const directive of ["connect-src", "script-src-elem", "style-src-elem"]) {
    assert.ok(outcome.violations.includes(directive), `${directive} in ${outcome.violations}`);
  }
  assert.equal(outcome.origin, "app://localhost");
  assert.equal(outcome.secure, true);
});

test("the page cannot leave its origin or open windows", async (t) => {
  const world = await newWorld(t);
  await world.open();
  const opened = await world.session.execute(`return window.open("app://localhost/index.html") === null;`);
  assert.equal(opened, true);
  for (const target of ["https://example.com/", "file:///etc/passwd", "about:blank"]) {
    await world.session.execute(`location.href = arguments[0];`, target);
    await sleep(300);
    const where = await world.session.execute(`return location.href;`);
    assert.equal(where, "app://localhost/index.html", `after navigating to ${target}`);
  }
  const handles = await world.session.call("GET", "/window/handles");
  assert.equal(handles.length, 1);
  // The page still answers after the refused navigations.
  const state = await inPage(world, `return (await bridge.invoke("get_state", {})).vaultPath;`);
  assert.equal(state, null);
  assert.ok((await fs.stat(world.home)).isDirectory());
});
