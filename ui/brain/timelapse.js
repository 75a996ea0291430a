// The time-lapse's order: each node's day of appearing. A note appears on
// the day it was made; an attachment, an unresolved link or a tag with the
// first note linked to it; anything left over on the last day. A link
// appears once both its ends have. Nothing here touches the DOM.
import { dayNumber } from "./deadlines.js";

// { days: sorted distinct days, appear: Int32Array of each node's index into
// `days` }; with no dated note at all, `days` is empty.
export function filmDays(model) {
  const count = model.nodes.length;
  const made = new Array(count).fill(null);
  model.nodes.forEach((node, at) => {
    if (node.kind === "note" && dayNumber(node.created) !== null) made[at] = node.created;
  });
  const days = [...new Set(made.filter((day) => day !== null))].sort();
  const slot = new Map(days.map((day, at) => [day, at]));
  const last = Math.max(days.length - 1, 0);
  const appear = new Int32Array(count);
  model.nodes.forEach((node, at) => {
    if (made[at] !== null) {
      appear[at] = slot.get(made[at]);
      return;
    }
    let first = node.kind === "note" ? last : Infinity;
    if (node.kind !== "note") {
      for (const other of model.neighbours[at]) {
        if (made[other] !== null) first = Math.min(first, slot.get(made[other]));
      }
    }
    appear[at] = Number.isFinite(first) ? first : last;
  });
  return { days, appear };
}

// The nodes on screen on the film's day `index`: those shown anyway that
// have appeared by then.
export function shownOnDay(film, shown, index) {
  const now = new Uint8Array(shown.length);
  for (let at = 0; at < shown.length; at += 1) now[at] = shown[at] && film.appear[at] <= index ? 1 : 0;
  return now;
}
