// What is due when, against the page's local day: which notes glow, how
// brightly, and what the "Due soon" panel lists. Days are "YYYY-MM-DD"
// strings as the engine writes them; nothing here touches the DOM.

// Notes due today up to this many days ahead count as due soon.
export const DUE_HORIZON = 7;

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const DAY_MS = 86400000;

const pad = (value, width = 2) => String(value).padStart(width, "0");

// The local calendar day of a moment, as the student's clock shows it.
export function localDay(moment = new Date()) {
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

// Days since 1970-01-01 for a real calendar day; null for anything else
// ("2026-02-30", "tomorrow", a number).
export function dayNumber(day) {
  const parts = typeof day === "string" ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(day) : null;
  if (!parts) return null;
  const [year, month, date] = parts.slice(1).map(Number);
  // Not Date.UTC(year, …): it maps the years 0 to 99 onto the 1900s.
  const back = new Date(0);
  back.setUTCFullYear(year, month - 1, date);
  if (back.getUTCFullYear() !== year || back.getUTCMonth() !== month - 1 || back.getUTCDate() !== date) return null;
  return Math.round(back.getTime() / DAY_MS);
}

// How a due day looks today: null when it isn't a day or lies beyond the
// horizon; overdue ones at full strength; due soon ones brighter as the day
// nears, from 1 today to a third at the horizon.
export function dueLook(due, today) {
  const at = dayNumber(due);
  const now = dayNumber(today);
  if (at === null || now === null) return null;
  const days = at - now;
  if (days < 0) return { days, overdue: true, strength: 1 };
  if (days > DUE_HORIZON) return null;
  return { days, overdue: false, strength: 1 - (2 / 3) * (days / DUE_HORIZON) };
}

// A calendar line's title as it reads: its Markdown escapes undone.
export function plainTitle(markdown) {
  return markdown.replace(/\\([!-/:-@[-`{-~])/g, "$1");
}

// The notes due soon and those overdue, each by day then name:
// [{ at, due, days, title? }], `at` a node's index. A note is listed by its
// own deadline: one that only lists others' ("Due dates") leaves them to be
// listed themselves. A class calendar's events coming up are listed too,
// each by its title (`title`); one that is past is past, not overdue.
export function dueLists(nodes, today) {
  const soon = [];
  const overdue = [];
  nodes.forEach((node, at) => {
    if (node.kind !== "note") return;
    if (node.deadline !== undefined) {
      const look = dueLook(node.deadline, today);
      if (look) (look.overdue ? overdue : soon).push({ at, due: node.deadline, days: look.days });
    }
    for (const [day, title] of node.events ?? []) {
      const look = dueLook(day, today);
      if (look && !look.overdue) soon.push({ at, due: day, days: look.days, title: plainTitle(title) });
    }
  });
  const name = (entry) => entry.title ?? nodes[entry.at].name;
  const order = (a, b) => a.days - b.days || name(a).localeCompare(name(b)) || a.at - b.at;
  return { soon: soon.sort(order), overdue: overdue.sort(order) };
}

// "4 Jan 2025", for where the time-lapse is.
export function dateWords(day) {
  const at = dayNumber(day);
  if (at === null) return String(day);
  const date = new Date(at * DAY_MS);
  return `${date.getUTCDate()} ${MONTHS[date.getUTCMonth()]} ${date.getUTCFullYear()}`;
}

// "today", "tomorrow", "yesterday", else "Thu 11 Jun": the same words
// whatever the system's language, as every other sentence of the page.
export function dayWords(due, today) {
  const at = dayNumber(due);
  const now = dayNumber(today);
  if (at === null || now === null) return due;
  const named = { 0: "today", 1: "tomorrow", [-1]: "yesterday" }[at - now];
  if (named) return named;
  const date = new Date(at * DAY_MS);
  const day = `${WEEKDAYS[date.getUTCDay()]} ${date.getUTCDate()} ${MONTHS[date.getUTCMonth()]}`;
  return date.getUTCFullYear() === new Date(now * DAY_MS).getUTCFullYear() ? day : `${day} ${date.getUTCFullYear()}`;
}
