// Frames per second of Cerebrine's page while the camera turns, with 5,000
// notes and 10,000 links, in the engine's own web view (the automation build
// of its window) under Xvfb; and the same graph drawn the common way, one
// object per node and per link (the automation build's --plain-scene page),
// in the same run and on the same display. Runs alternate between the two
// pages; each figure is the median of its runs.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" node bench/brain_fps_bench.mjs [cerebrine-automation] [runs] [seconds]
// (bench/brain_fps_bench.sh does this.) Target: the brain page at least 5x
// the plain one. Software rendering is slow: only the ratio means anything.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

import { Driver } from "../tests/e2e/webdriver.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const exe = process.argv[2] ?? path.join(ROOT, "build/src/brain/cerebrine-automation");
const runs = Number(process.argv[3] ?? 3);
const seconds = Number(process.argv[4] ?? 6);
const NOTES = 5000;
const LINKS = 10000;
const FOLDERS = ["Courses", "Daily", "Projects", "Reading", "People", "Ideas", "Archive", "Inbox"];

// A fixed pseudo-random vault: every note in a folder, exactly LINKS distinct
// links between notes, none unresolved.
async function makeVault(folder) {
  let seed = 20261213;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const name = (i) => `${FOLDERS[i % FOLDERS.length]}/Note ${i}`;
  const links = Array.from({ length: NOTES }, () => new Set());
  let made = 0;
  while (made < LINKS) {
    const from = Math.floor(random() * NOTES);
    // Mostly near neighbours, some far: clusters with bridges, like a real vault.
    const to = random() < 0.8 ? (from + 1 + Math.floor(random() * 40)) % NOTES : Math.floor(random() * NOTES);
    if (to === from || links[from].has(to)) continue;
    links[from].add(to);
    made += 1;
  }
  for (const f of FOLDERS) await fs.mkdir(path.join(folder, f), { recursive: true });
  await Promise.all(
    links.map((targets, i) =>
      fs.writeFile(
        path.join(folder, `${name(i)}.md`),
        `# Note ${i}\n\n${[...targets].map((t) => `[[${name(t)}]]`).join(" ")}\n`,
      ),
    ),
  );
}

async function measure(driver, vault, plain) {
  const args = ["--automation", ...(plain ? ["--plain-scene"] : []), vault];
  const session = await driver.newSession(exe, args, "Cerebrine");
  try {
    const end = Date.now() + 120000;
    while (!(await session.execute("return !!window.cerebrine && cerebrine.revision() > 0;"))) {
      if (Date.now() > end) throw new Error("the page never showed the graph");
      await sleep(100);
    }
    const status = await session.execute(`return document.getElementById("status").textContent;`);
    // A short turn first, so shader compiling and uploads are not counted.
    await session.call("POST", "/execute/async", {
      script: "const done = arguments[arguments.length - 1]; cerebrine.measureFrames(1000).then(done);",
      args: [],
    });
    const result = await session.call("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1]; cerebrine.measureFrames(${seconds * 1000}).then(done);`,
      args: [],
    });
    // The drawing alone, without the window's compositing of each frame.
    const draws = await session.execute(`return cerebrine.measureDraws(${seconds * 1000});`);
    return { ...result, draws: draws.fps, status };
  } finally {
    await session.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const work = await fs.mkdtemp(path.join(os.tmpdir(), "brain-fps-"));
const driver = await Driver.start();
try {
  const vault = path.join(work, "Big Vault");
  await makeVault(vault);
  const brain = { fps: [], draws: [] };
  const plain = { fps: [], draws: [] };
  // Each run's own ratio too: the two pages of one run saw the same load.
  const pairs = { fps: [], draws: [] };
  for (let run = 0; run < runs; run += 1) {
    const a = await measure(driver, vault, false);
    const b = await measure(driver, vault, true);
    console.log(
      `run ${run + 1}: brain page ${a.fps.toFixed(2)} fps shown, ${a.draws.toFixed(2)} drawn/s (${a.calls} draw calls); ` +
        `one object per node ${b.fps.toFixed(2)} fps shown, ${b.draws.toFixed(2)} drawn/s (${b.calls} draw calls); ` +
        `ratio ${(a.fps / b.fps).toFixed(2)}x shown, ${(a.draws / b.draws).toFixed(2)}x drawn  [${a.status}]`,
    );
    pairs.fps.push(a.fps / b.fps);
    pairs.draws.push(a.draws / b.draws);
    for (const [into, from] of [[brain, a], [plain, b]]) {
      into.fps.push(from.fps);
      into.draws.push(from.draws);
    }
  }
  const figure = (values) => median(values).toFixed(2).padStart(7);
  console.log(`graph: ${NOTES} notes, ${LINKS} links; ${runs} runs of ${seconds} s turning; medians:`);
  console.log(`                           frames shown/s   frames drawn/s (no compositing)`);
  console.log(`brain page (instanced):        ${figure(brain.fps)}          ${figure(brain.draws)}`);
  console.log(`one object per node:           ${figure(plain.fps)}          ${figure(plain.draws)}`);
  console.log(
    `ratio: ${(median(brain.fps) / median(plain.fps)).toFixed(2)}x shown, ` +
      `${(median(brain.draws) / median(plain.draws)).toFixed(2)}x drawn; median of the runs' own ratios: ` +
      `${median(pairs.fps).toFixed(2)}x shown, ${median(pairs.draws).toFixed(2)}x drawn (target at least 5x)`,
  );
} finally {
  await driver.stop();
  await fs.rm(work, { recursive: true, force: true });
}
