// Colour groups: the student's own rules first, in their order (the first
// rule that matches a file wins), then folders. By default a file takes its
// top-level folder's colour, but a folder holding more than half of the
// vault's notes is split into its subfolders, again as deep as needed, so a
// synced vault's "School" becomes one colour per class. Nothing here touches
// the DOM.

// Distinct on the dark background, the first ones the brand's violets.
export const PALETTE = [
  0x8b5cf6, 0x22d3ee, 0xf472b6, 0xa3e635, 0xfbbf24, 0x60a5fa, 0xfb7185, 0x34d399, 0xc084fc,
  0xf97316, 0x2dd4bf, 0xe879f9,
];
export const OTHER_COLOUR = 0x94a3b8;
export const GHOST_COLOUR = 0x6b7280;
export const TAG_COLOUR = 0xe2e8f0;
export const ROOT_FOLDER_LABEL = "Vault root";

// Past the palette, for the classes of a vault with more of them than it has
// colours: hues a golden angle apart (so each is far from the few before
// it), about as bright and saturated as the palette's.
export function extraColour(at) {
  const hue = (at * 137.508) % 360;
  const [s, l] = [0.75, 0.64];
  const k = (n) => (n + hue / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const channel = (n) => Math.round(255 * (l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1))));
  return (channel(0) << 16) | (channel(8) << 8) | channel(4);
}

// Names and queries compare as a student reads them: composed, any script's
// case ignored.
export const fold = (text) => text.normalize("NFC").toLowerCase();

// The group folder of every file: its top-level folder, or deeper inside a
// folder that holds more than half of the vault's notes. Answers a function
// from a folder path to its group's folder path ("" for the vault root).
export function folderGrouping(nodes) {
  const held = new Map();
  let notes = 0;
  for (const node of nodes) {
    if (node.kind !== "note") continue;
    notes += 1;
    if (node.folder === "") continue;
    let prefix = "";
    for (const part of node.folder.split("/")) {
      prefix = prefix === "" ? part : `${prefix}/${part}`;
      held.set(prefix, (held.get(prefix) ?? 0) + 1);
    }
  }
  const split = (folder) => (held.get(folder) ?? 0) * 2 > notes;
  return (folder) => {
    if (folder === "") return "";
    const parts = folder.split("/");
    let group = parts[0];
    for (let depth = 1; depth < parts.length && split(group); depth += 1) group = `${group}/${parts[depth]}`;
    return group;
  };
}

// The last part of a group folder: "School/Biology 101" is "Biology 101".
export function folderLabel(group) {
  if (group === "") return ROOT_FOLDER_LABEL;
  return group.slice(group.lastIndexOf("/") + 1);
}

// Reads a rule's query in the words of Obsidian's graph groups: terms that
// must all hold, each `path:TEXT`, `file:TEXT`, `tag:#TAG` or plain TEXT
// (the file's name or path), a leading "-" to exclude, quotes around text
// with spaces. Answers { terms } or { error: sentence }.
export function parseGroupQuery(query) {
  const text = String(query ?? "").trim();
  if (text === "") return { error: "Type what the group holds, for example path:School or tag:#exam." };
  const terms = [];
  let at = 0;
  while (at < text.length) {
    if (/\s/.test(text[at])) {
      at += 1;
      continue;
    }
    let negate = false;
    if (text[at] === "-") {
      negate = true;
      at += 1;
    }
    let field = "any";
    const operator = /^(path|file|tag):/i.exec(text.slice(at));
    if (operator) {
      field = operator[1].toLowerCase();
      at += operator[0].length;
    }
    let value = "";
    if (text[at] === '"') {
      const close = text.indexOf('"', at + 1);
      if (close < 0) return { error: "A quote in the group's query isn't closed." };
      value = text.slice(at + 1, close);
      at = close + 1;
    } else {
      const start = at;
      while (at < text.length && !/\s/.test(text[at])) at += 1;
      value = text.slice(start, at);
    }
    if (field === "tag") value = value.replace(/^#/, "");
    if (value === "") {
      const example = { path: "path:School", file: "file:lecture", tag: "tag:#exam", any: "-draft" }[field];
      return { error: `"${field === "any" ? "-" : `${field}:`}" needs something after it, for example ${example}.` };
    }
    terms.push({ field, value: fold(value), negate });
  }
  return { terms };
}

function fileName(id) {
  return id.slice(id.lastIndexOf("/") + 1);
}

function termHolds(term, node) {
  const path = fold(node.id);
  switch (term.field) {
    case "path":
      return path.includes(term.value);
    case "file":
      return fold(fileName(node.id)).includes(term.value);
    case "tag":
      return node.tags.some((tag) => {
        const folded = fold(tag);
        return folded === term.value || folded.startsWith(`${term.value}/`);
      });
    default:
      return path.includes(term.value);
  }
}

export function queryMatches(terms, node) {
  return terms.every((term) => termHolds(term, node) !== term.negate);
}

export function hexColour(value) {
  return `#${value.toString(16).padStart(6, "0")}`;
}

// "#a3e635" to 0xa3e635; anything else is null.
export function colourValue(text) {
  return typeof text === "string" && /^#[0-9a-f]{6}$/i.test(text) ? parseInt(text.slice(1), 16) : null;
}

// Every node's group and colour, and the legend: the rules' groups in their
// order (with what they hold, even nothing), then the largest folders, the
// rest as "Other folders", then unresolved links and tags. A folder that
// comes from splitting a big one (a class under "School") always keeps a
// group of its own, past the palette if need be; only top-level folders are
// ever put together as "Other folders".
// `rules` are { query, colour: "#rrggbb" }; a rule that doesn't parse holds
// nothing.
export function colourGroups(nodes, rules = []) {
  const groupOf = new Int32Array(nodes.length).fill(-1);
  const colours = new Uint32Array(nodes.length);
  const groups = [];
  const parsed = rules.map((rule) => parseGroupQuery(rule.query).terms ?? null);
  rules.forEach((rule, at) => {
    groups.push({ key: `rule:${at}`, label: rule.query, colour: colourValue(rule.colour) ?? OTHER_COLOUR, count: 0 });
  });

  const grouping = folderGrouping(nodes);
  const folderOf = new Array(nodes.length);
  const sizes = new Map();
  nodes.forEach((node, at) => {
    if (node.kind === "ghost" || node.kind === "tag") return;
    const rule = parsed.findIndex((terms) => terms !== null && queryMatches(terms, node));
    if (rule >= 0) {
      groupOf[at] = rule;
      groups[rule].count += 1;
      return;
    }
    const folder = grouping(node.folder);
    folderOf[at] = folder;
    sizes.set(folder, (sizes.get(folder) ?? 0) + 1);
  });

  // Largest first; a tie by name, so the colours never shuffle.
  const ordered = [...sizes.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  const fromSplit = (folder) => folder.includes("/");
  let topLevelLeft = PALETTE.length - ordered.filter(([folder]) => fromSplit(folder)).length;
  const own = [];
  const lumped = [];
  for (const entry of ordered) {
    if (fromSplit(entry[0])) own.push(entry);
    else if (topLevelLeft > 0) {
      own.push(entry);
      topLevelLeft -= 1;
    } else lumped.push(entry);
  }
  const folderGroup = new Map();
  own.forEach(([folder, count], at) => {
    folderGroup.set(folder, groups.length);
    const colour = at < PALETTE.length ? PALETTE[at] : extraColour(at - PALETTE.length);
    groups.push({ key: `folder:${folder}`, label: folderLabel(folder), title: folder, colour, count });
  });
  // Two classes may share a last name ("Archive" and "School/Archive"):
  // those show their whole path.
  const named = new Map();
  for (const group of groups) named.set(group.label, (named.get(group.label) ?? 0) + 1);
  for (const group of groups) {
    if (group.title !== undefined && named.get(group.label) > 1) group.label = group.title || ROOT_FOLDER_LABEL;
  }
  let other = -1;
  if (lumped.length > 0) {
    other = groups.length;
    const count = lumped.reduce((sum, [, size]) => sum + size, 0);
    groups.push({ key: "other", label: "Other folders", colour: OTHER_COLOUR, count });
  }
  const kindGroup = (kind, label, colour) => {
    const count = nodes.reduce((sum, node) => sum + (node.kind === kind), 0);
    if (count === 0) return -1;
    groups.push({ key: kind, label, colour, count });
    return groups.length - 1;
  };
  const ghosts = kindGroup("ghost", "Unresolved", GHOST_COLOUR);
  const tags = kindGroup("tag", "Tags", TAG_COLOUR);

  nodes.forEach((node, at) => {
    if (groupOf[at] < 0) {
      if (node.kind === "ghost") groupOf[at] = ghosts;
      else if (node.kind === "tag") groupOf[at] = tags;
      else groupOf[at] = folderGroup.get(folderOf[at]) ?? other;
    }
    colours[at] = groups[groupOf[at]].colour;
  });
  return { groupOf, colours, groups };
}
