// How the student left the brain for a vault: the switches, their colour
// groups, labels, depth and camera. Saved by the engine as it gets them;
// read back through `readViewSettings`, which keeps what is sound of a
// saved object and takes the defaults for the rest, so an old or damaged
// file never stops the page.
import { colourValue, parseGroupQuery } from "./colour_groups.js";

export const LABEL_MODES = ["hover", "nearby", "all"];
export const DEPTHS = [1, 2, 3];
const SWITCHES = ["hideGhosts", "hideAttachments", "hideOrphans", "showTags", "followObsidian"];
// More would not fit the panel, nor help anyone tell colours apart.
export const MAX_RULES = 24;

export function defaultViewSettings() {
  return {
    switches: Object.fromEntries(SWITCHES.map((name) => [name, false])),
    rules: [],
    labels: "hover",
    depth: 1,
    camera: null,
  };
}

const isPoint = (value) => Array.isArray(value) && value.length === 3 && value.every(Number.isFinite);

export function readViewSettings(saved) {
  const settings = defaultViewSettings();
  if (saved === null || typeof saved !== "object" || Array.isArray(saved)) return settings;
  const switches = saved.switches;
  if (switches && typeof switches === "object") {
    for (const name of SWITCHES) if (typeof switches[name] === "boolean") settings.switches[name] = switches[name];
  }
  if (Array.isArray(saved.rules)) {
    settings.rules = saved.rules
      .filter(
        (rule) =>
          rule && typeof rule.query === "string" && !parseGroupQuery(rule.query).error && colourValue(rule.colour) !== null,
      )
      .slice(0, MAX_RULES)
      .map((rule) => ({ query: rule.query.trim(), colour: rule.colour.toLowerCase() }));
  }
  if (LABEL_MODES.includes(saved.labels)) settings.labels = saved.labels;
  if (DEPTHS.includes(saved.depth)) settings.depth = saved.depth;
  const camera = saved.camera;
  if (camera && isPoint(camera.position) && isPoint(camera.target)) {
    const apart = Math.hypot(...camera.position.map((value, axis) => value - camera.target[axis]));
    if (apart > 1e-6) settings.camera = { position: [...camera.position], target: [...camera.target] };
  }
  return settings;
}
