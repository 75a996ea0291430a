// Frames per second of Cerebrine's page while the camera turns, with 5,000
// notes and 10,000 links, in the engine's own web view (the automation build
// of its window) under Xvfb; and the same graph drawn the common way, one
// object per node and per link (the automation build's --plain-scene page),
// in the same run and on the same display. Runs alternate between the two
// pages; each figure is the median of its runs. The brain page turns with
// its study tools at work: every tenth note has a task due between three
// days ago and a week ahead (so they glow), and labels are on for all
// notes; the plain page shows neither.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" node bench/brain_fps_bench.mjs [cerebrine-automation] [runs] [seconds]
// (bench/brain_fps_bench.sh does this.) Target: the brain page draws frames
// at least 5x as fast as the plain one (frames drawn, the median of the
// runs' own ratios); frames shown are printed beside, with what a shown
// frame costs beyond its drawing. Software rendering is slow: only the
// ratio means anything.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";

import { Driver } from "../tests/e2e/webdriver.mjs";
import { localDay } from "../ui/brain/deadlines.js";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const exe = process.argv[2] ?? path.join(ROOT, "build/src/brain/cerebrine-automation");
const runs = Number(process.argv[3] ?? 3);
const seconds = Number(process.argv[4] ?? 6);
const NOTES = 5000;
const LINKS = 10000;
const FOLDERS = ["Courses", "Daily", "Projects", "Reading", "People", "Ideas", "Archive", "Inbox"];

// A fixed pseudo-random vault: every note in a folder, exactly LINKS distinct
// links between notes, none unresolved.
// The local day `days` from today, as task lines write it.
function dayFromToday(days) {
  const moment = new Date();
  moment.setDate(moment.getDate() + days);
  return localDay(moment);
}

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
        `# Note ${i}\n\n${[...targets].map((t) => `[[${name(t)}]]`).join(" ")}\n` +
          (i % 10 === 0 ? `- [ ] Task ${i} 📅 ${dayFromToday(((i / 10) % 11) - 3)}\n` : ""),
      ),
    ),
  );
}

// `page`: "tools" (the brain page with labels on for all notes), "bare" (the
// brain page as it opens, labels on hover only) or "plain".
async function measure(driver, vault, page) {
  const plain = page === "plain";
  const args = ["--automation", ...(plain ? ["--plain-scene"] : []), vault];
  const session = await driver.newSession(exe, args, "Cerebrine");
  try {
    const end = Date.now() + 120000;
    while (!(await session.execute("return !!window.cerebrine && cerebrine.revision() > 0;"))) {
      if (Date.now() > end) throw new Error("the page never showed the graph");
      await sleep(100);
    }
    if (page === "tools") {
      await session.execute(
        `const mode = document.getElementById("label-mode"); mode.value = "all"; mode.dispatchEvent(new Event("change"));`,
      );
    }
    const status = await session.execute(
      `return document.getElementById("status").textContent + "; " +
         document.querySelectorAll("#due-soon li, #overdue li").length + " due or overdue listed; " +
         cerebrine.labelled().length + " labels";`,
    );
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
  const pages = {
    tools: { name: "brain page, deadlines + all labels", fps: [], draws: [] },
    bare: { name: "brain page, labels on hover", fps: [], draws: [] },
    plain: { name: "one object per node", fps: [], draws: [] },
  };
  // Each run's own ratio too: the pages of one run saw the same load.
  const pairs = { fps: [], draws: [] };
  for (let run = 0; run < runs; run += 1) {
    const seen = {};
    for (const page of Object.keys(pages)) {
      seen[page] = await measure(driver, vault, page);
      pages[page].fps.push(seen[page].fps);
      pages[page].draws.push(seen[page].draws);
    }
    const { tools, bare, plain } = seen;
    console.log(
      `run ${run + 1}: ` +
        Object.entries(seen)
          .map(([page, m]) => `${pages[page].name} ${m.fps.toFixed(2)} fps shown, ${m.draws.toFixed(2)} drawn/s (${m.calls} draw calls)`)
          .join("; ") +
        `; ratio ${(tools.fps / plain.fps).toFixed(2)}x shown, ${(tools.draws / plain.draws).toFixed(2)}x drawn` +
        ` (on hover only ${(bare.fps / plain.fps).toFixed(2)}x shown)  [${tools.status}]`,
    );
    pairs.fps.push(tools.fps / plain.fps);
    pairs.draws.push(tools.draws / plain.draws);
  }
  const figure = (values) => median(values).toFixed(2).padStart(7);
  console.log(`graph: ${NOTES} notes, ${LINKS} links; ${runs} runs of ${seconds} s turning; medians:`);
  console.log(`                                      frames shown/s   frames drawn/s (no compositing)`);
  for (const page of Object.values(pages)) {
    console.log(`${page.name.padEnd(38)}${figure(page.fps)}          ${figure(page.draws)}`);
  }
  // What a shown frame of the brain page costs beyond its drawing: mostly the
  // web view compositing the canvas and the panels over it on the CPU, a
  // cost the plain page pays too but hides behind its long drawing.
  for (const page of [pages.tools, pages.bare]) {
    const drawing = 1000 / median(page.draws);
    console.log(`${page.name}: ${drawing.toFixed(1)} ms drawing, ${(1000 / median(page.fps) - drawing).toFixed(1)} ms more for each shown frame`);
  }
  const { tools, plain } = pages;
  console.log(
    `ratio (deadlines + all labels against one object per node): ` +
      `${(median(tools.fps) / median(plain.fps)).toFixed(2)}x shown, ` +
      `${(median(tools.draws) / median(plain.draws)).toFixed(2)}x drawn; median of the runs' own ratios: ` +
      `${median(pairs.fps).toFixed(2)}x shown, ${median(pairs.draws).toFixed(2)}x drawn`,
  );
  const drawn = median(pairs.draws);
  console.log(`verdict: frames drawn ${drawn.toFixed(2)}x the plain page's; target at least 5x: ${drawn >= 5 ? "met" : "NOT met"}`);
} finally {
  await driver.stop();
  await fs.rm(work, { recursive: true, force: true });
}
