// Cerebrine's page: asks the engine for the vault's graph and how the
// student left it, draws it, and wires the controls around it: search, the
// switches, colour groups and their legend, the selected note's card and
// its depth, deadlines, labels, the time-lapse and following Obsidian.
// `createDrawing` decides how the graph becomes WebGL objects.
import { invoke, listen } from "../bridge.js";
import { folderGrouping, folderLabel, hexColour, parseGroupQuery } from "./colour_groups.js";
import { dateWords, dayWords, dueLists, dueLook, localDay } from "./deadlines.js";
import {
  buildModel,
  countsSentence,
  groupDigits,
  neighbourhood,
  nodeLinks,
  regroup,
  searchNotes,
  visibleNodes,
} from "./graph_model.js";
import { filmDays, shownOnDay } from "./timelapse.js";
import { MAX_RULES, readViewSettings } from "./view_settings.js";
import { createViewport } from "./viewport.js";

const CLICK_SLACK = 5;
// Labels at once: beside the focus and its neighbours, the nearest notes or
// the most linked ones, never so many that turning the graph stutters.
const MAX_LABELS = { hover: 40, nearby: 30, all: 60 };
const NEARBY_EVERY_MS = 200;
const SAVE_AFTER_MS = 400;
const MAX_NEIGHBOURS_LISTED = 60;
// Every note due soon is listed; old tasks never ticked off can be many, so
// only the latest overdue ones are.
const MAX_OVERDUE_LISTED = 100;

const $ = (id) => document.getElementById(id);

export function startPage(createDrawing) {
  const canvas = $("graph");
  const status = $("status");
  const notice = $("notice");
  const message = $("message");
  const search = $("search");
  const suggestions = $("search-suggestions");
  const legend = $("legend");
  const labels = $("labels");
  const switches = {
    hideGhosts: $("hide-ghosts"),
    hideAttachments: $("hide-attachments"),
    hideOrphans: $("hide-orphans"),
    showTags: $("show-tags"),
    followObsidian: $("follow-obsidian"),
  };
  const labelMode = $("label-mode");
  const depthChoice = $("depth");
  const play = $("play");
  const filmDate = $("film-date");
  const card = {
    root: $("card"),
    name: $("card-name"),
    folder: $("card-folder"),
    tags: $("card-tags"),
    links: $("card-links"),
    neighbours: $("card-neighbours"),
    open: $("card-open"),
    close: $("card-close"),
  };
  const due = { soon: $("due-soon"), none: $("due-none"), overdue: $("overdue"), overdueTitle: $("overdue-title") };
  const rulesPanel = {
    list: $("rules"),
    form: $("rule-form"),
    query: $("rule-query"),
    colour: $("rule-colour"),
    problem: $("rule-problem"),
  };

  function say(sentence) {
    message.textContent = sentence;
    message.hidden = sentence === "";
  }

  function tell(sentence) {
    notice.textContent = sentence;
  }

  // WebGL 2 first: without it there is nothing to draw on.
  const gl = canvas.getContext("webgl2", { antialias: false, alpha: false, preserveDrawingBuffer: false });
  const view = gl ? createViewport(canvas, gl, createDrawing()) : null;
  if (!view) {
    say("Cerebrine can't draw the graph: this system's graphics don't offer WebGL 2.");
  }

  let model = null;
  // What the switches leave, and what is on screen (less during the film).
  let base = null;
  let shown = null;
  let hovered = -1;
  let selected = -1;
  let isolated = null;
  let rules = [];
  let today = localDay();
  let deadlines = null;
  let grouping = null;
  let film = null;
  // A note Obsidian opened before the graph held it.
  let followPending = null;

  // --- How nodes are lit -----------------------------------------------------

  function depth() {
    return Number(depthChoice.value);
  }

  function look() {
    if (!model) return null;
    let dim = null;
    const focus = selected >= 0 ? selected : hovered;
    if (focus >= 0) {
      const near = neighbourhood(model, focus, selected >= 0 ? depth() : 1, shown);
      dim = near.map((bright) => 1 - bright);
    }
    const group = isolated === null ? -1 : model.legend.findIndex((entry) => entry.key === isolated);
    if (group >= 0) {
      dim ??= new Uint8Array(model.nodes.length);
      model.groupOf.forEach((of, at) => {
        if (of !== group) dim[at] = 1;
      });
    }
    return { focus, dim, due: deadlines };
  }

  function relight() {
    view?.highlight(look());
    placeLabels();
  }

  function switchState() {
    return Object.fromEntries(Object.entries(switches).map(([name, box]) => [name, box.checked]));
  }

  function redraw() {
    base = visibleNodes(model, switchState());
    shown = film ? shownOnDay(film, base, film.index) : base;
    if (hovered >= 0 && !shown[hovered]) hovered = -1;
    if (selected >= 0 && !shown[selected]) selected = -1;
    chooseLabels(true);
    view?.show(model, shown, look());
    showCard();
    placeLabels();
  }

  // --- Colour groups ------------------------------------------------------------

  function showLegend() {
    // Tags have their entry only while they are shown.
    const entries = model.legend.filter((entry) => entry.key !== "tag" || switches.showTags.checked);
    if (isolated !== null && !entries.some((entry) => entry.key === isolated)) isolated = null;
    legend.replaceChildren(
      ...entries.map((entry) => {
        const row = document.createElement("li");
        const button = document.createElement("button");
        button.type = "button";
        button.className = "group";
        button.dataset.key = entry.key;
        button.setAttribute("aria-pressed", String(entry.key === isolated));
        if (entry.title) button.title = entry.title;
        const swatch = document.createElement("span");
        swatch.className = "swatch";
        swatch.style.background = hexColour(entry.colour);
        const name = document.createElement("span");
        name.className = "folder";
        name.textContent = entry.label;
        const count = document.createElement("span");
        count.className = "count";
        count.textContent = groupDigits(entry.count);
        button.append(swatch, name, count);
        button.addEventListener("click", () => {
          isolated = isolated === entry.key ? null : entry.key;
          for (const other of legend.querySelectorAll("button")) {
            other.setAttribute("aria-pressed", String(other.dataset.key === isolated));
          }
          relight();
        });
        row.append(button);
        return row;
      }),
    );
    legend.hidden = entries.length === 0;
  }

  function showRules() {
    rulesPanel.list.replaceChildren(
      ...rules.map((rule, at) => {
        const row = document.createElement("li");
        const swatch = document.createElement("span");
        swatch.className = "swatch";
        swatch.style.background = rule.colour;
        const query = document.createElement("span");
        query.className = "folder";
        query.textContent = rule.query;
        const remove = document.createElement("button");
        remove.type = "button";
        remove.textContent = "Remove";
        remove.setAttribute("aria-label", `Remove group ${rule.query}`);
        remove.addEventListener("click", () => {
          rules = rules.filter((_, other) => other !== at);
          rulesChanged();
        });
        row.append(swatch, query, remove);
        return row;
      }),
    );
  }

  function rulesChanged() {
    showRules();
    if (model) {
      regroup(model, rules);
      showLegend();
      redraw();
    }
    saveSoon();
  }

  rulesPanel.form.addEventListener("submit", (event) => {
    event.preventDefault();
    const query = rulesPanel.query.value.trim();
    const parsed = parseGroupQuery(query);
    let problem = parsed.error ?? "";
    if (!problem && rules.length >= MAX_RULES) problem = `You can keep up to ${MAX_RULES} groups; remove one first.`;
    if (!problem && rules.some((rule) => rule.query === query)) problem = `There is already a group for ${query}.`;
    rulesPanel.problem.textContent = problem;
    if (problem) return;
    rules = [...rules, { query, colour: rulesPanel.colour.value.toLowerCase() }];
    rulesPanel.query.value = "";
    rulesChanged();
  });

  // --- Deadlines -------------------------------------------------------------

  function reckonDeadlines() {
    deadlines = new Float32Array(model.nodes.length);
    model.nodes.forEach((node, at) => {
      const seen = node.kind === "note" && node.due !== undefined ? dueLook(node.due, today) : null;
      if (seen) deadlines[at] = seen.overdue ? -seen.strength : seen.strength;
    });
    const lists = dueLists(model.nodes, today);
    const entry = ({ at, due: day }) => {
      const node = model.nodes[at];
      const row = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.className = "due";
      button.dataset.id = node.id;
      button.dataset.due = day;
      const name = document.createElement("span");
      name.className = "due-name";
      name.textContent = node.name;
      const course = document.createElement("span");
      course.className = "due-course";
      course.textContent = folderLabel(grouping(node.folder));
      course.title = course.textContent;
      const when = document.createElement("span");
      when.className = "due-day";
      when.textContent = dayWords(day, today);
      button.append(name, course, when);
      button.addEventListener("click", () => {
        if (shown[at]) select(at, { fly: true });
        else tell(`"${node.name}" is hidden by the switches.`);
      });
      row.append(button);
      return row;
    };
    due.soon.replaceChildren(...lists.soon.map(entry));
    due.none.hidden = lists.soon.length > 0;
    const late = lists.overdue.slice(-MAX_OVERDUE_LISTED).map(entry);
    if (lists.overdue.length > MAX_OVERDUE_LISTED) {
      const more = document.createElement("li");
      more.className = "quiet";
      more.textContent = `and ${groupDigits(lists.overdue.length - MAX_OVERDUE_LISTED)} more, longer overdue`;
      late.unshift(more);
    }
    due.overdue.replaceChildren(...late);
    due.overdue.hidden = due.overdueTitle.hidden = lists.overdue.length === 0;
  }

  // A new day moves every deadline a day nearer.
  setInterval(() => {
    const now = localDay();
    if (now === today || !model) return;
    today = now;
    reckonDeadlines();
    relight();
  }, 60000);

  // --- The selected note ---------------------------------------------------

  function select(at, { fly = false } = {}) {
    selected = at;
    showCard();
    relight();
    if (fly) view?.flyTo(at);
  }

  function clearSelection() {
    if (selected < 0) return;
    selected = -1;
    showCard();
    relight();
  }

  function showCard() {
    if (!model || selected < 0) {
      card.root.hidden = true;
      return;
    }
    const node = model.nodes[selected];
    card.name.textContent = node.name;
    if (node.kind === "ghost") card.folder.textContent = "Not a note yet: links point to it, but no file has that name.";
    else if (node.kind === "tag") card.folder.textContent = "A tag";
    else card.folder.textContent = node.folder === "" ? "In the vault's root folder" : `In ${node.folder}`;
    const tags = node.tags ?? [];
    card.tags.textContent = node.kind === "tag" ? "" : tags.length === 0 ? "No tags" : tags.map((tag) => `#${tag}`).join(" ");
    const links = nodeLinks(model, selected, shown);
    const dueText = node.due && deadlines[selected] !== 0 ? ` · due ${dayWords(node.due, today)}` : "";
    card.links.textContent =
      node.kind === "tag"
        ? `${groupDigits(links.neighbours.length)} ${links.neighbours.length === 1 ? "note" : "notes"}`
        : `${groupDigits(links.out)} ${links.out === 1 ? "link" : "links"} out, ${groupDigits(links.in)} in${dueText}`;
    const rows = links.neighbours.slice(0, MAX_NEIGHBOURS_LISTED).map(({ at, out, in: into }) => {
      const row = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.dataset.id = model.nodes[at].id;
      button.textContent = model.nodes[at].name;
      button.title = out && into ? "Links both ways" : out ? "Linked from this note" : into ? "Links to this note" : "";
      button.addEventListener("click", () => select(at, { fly: true }));
      row.append(button);
      return row;
    });
    if (links.neighbours.length > MAX_NEIGHBOURS_LISTED) {
      const more = document.createElement("li");
      more.className = "quiet";
      more.textContent = `and ${groupDigits(links.neighbours.length - MAX_NEIGHBOURS_LISTED)} more`;
      rows.push(more);
    }
    card.neighbours.replaceChildren(...rows);
    card.open.disabled = node.kind === "ghost" || node.kind === "tag";
    card.root.hidden = false;
  }

  card.open.addEventListener("click", () => selected >= 0 && openNode(selected));
  card.close.addEventListener("click", clearSelection);
  depthChoice.addEventListener("change", () => {
    relight();
    saveSoon();
  });

  function openNode(at) {
    const node = model.nodes[at];
    if (node.kind === "ghost") {
      tell(`"${node.name}" isn't a note yet: links point to it, but no file has that name.`);
      return;
    }
    if (node.kind === "tag") return;
    tell(`Opening "${node.name}" in Obsidian…`);
    invoke("open_note", { id: node.id }).then(
      () => tell(""),
      (sentence) => tell(String(sentence)),
    );
  }

  // --- Labels ------------------------------------------------------------------

  // The nodes labelled besides the focus and its neighbours.
  let chosen = [];
  let chosenAt = 0;

  function chooseLabels(force = false) {
    const mode = labelMode.value;
    if (!view || !model || mode === "hover") {
      chosen = [];
      return;
    }
    const now = performance.now();
    if (!force && (mode === "all" || now - chosenAt < NEARBY_EVERY_MS)) return;
    chosenAt = now;
    const limit = MAX_LABELS[mode];
    const candidates = [];
    if (mode === "all") {
      for (let at = 0; at < shown.length; at += 1) if (shown[at]) candidates.push(at);
      candidates.sort((a, b) => model.radii[b] - model.radii[a] || a - b);
      chosen = candidates.slice(0, limit);
      return;
    }
    // Nearby: the nearest to the camera of those in front of it.
    const eye = view.camera.position;
    const ahead = view.camera.getWorldDirection(view.controls.target.clone());
    for (let at = 0; at < shown.length; at += 1) {
      if (!shown[at]) continue;
      const [x, y, z] = [model.positions[at * 3] - eye.x, model.positions[at * 3 + 1] - eye.y, model.positions[at * 3 + 2] - eye.z];
      if (x * ahead.x + y * ahead.y + z * ahead.z <= 0) continue;
      candidates.push([x * x + y * y + z * z, at]);
    }
    candidates.sort((a, b) => a[0] - b[0]);
    chosen = candidates.slice(0, limit).map(([, at]) => at);
  }

  // Labels over the canvas, placed again on every frame.
  function placeLabels() {
    if (!view || !model) {
      if (labels.firstChild) labels.replaceChildren();
      return;
    }
    const mode = labelMode.value;
    if (mode === "nearby") chooseLabels();
    const focus = selected >= 0 ? selected : hovered;
    const near = focus >= 0 ? [focus, ...model.neighbours[focus].filter((other) => shown[other])] : [];
    // During the time-lapse some chosen ones have not appeared yet.
    const wanted = [...new Set([...near.slice(0, MAX_LABELS.hover), ...chosen.filter((at) => shown[at])])];
    if (wanted.length === 0) {
      // Untouched when already empty: this runs on every frame.
      if (labels.firstChild) labels.replaceChildren();
      return;
    }
    while (labels.children.length < wanted.length) labels.append(document.createElement("span"));
    while (labels.children.length > wanted.length) labels.lastChild.remove();
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    wanted.forEach((node, slot) => {
      const label = labels.children[slot];
      const place = view.project(node);
      const text = model.nodes[node].name;
      if (label.textContent !== text) label.textContent = text;
      const kind = node === focus ? "label focus" : "label";
      if (label.className !== kind) label.className = kind;
      const hidden = !place.inFront || place.x < -50 || place.y < -20 || place.x > width || place.y > height;
      if (label.hidden !== hidden) label.hidden = hidden;
      if (!hidden) label.style.transform = `translate(${Math.round(place.x)}px, ${Math.round(place.y)}px)`;
    });
  }
  view?.onFrame(placeLabels);
  // The nearest ones again once the camera stops, however briefly it moved.
  view?.onRest(() => {
    if (labelMode.value !== "nearby") return;
    chooseLabels(true);
    placeLabels();
  });
  labelMode.addEventListener("change", () => {
    chooseLabels(true);
    placeLabels();
    saveSoon();
  });

  // --- Pointer and keys ------------------------------------------------------

  function pointed(event) {
    const bounds = canvas.getBoundingClientRect();
    return view.pick(event.clientX - bounds.left, event.clientY - bounds.top);
  }

  let pressed = null;
  canvas.addEventListener("pointerdown", (event) => {
    pressed = { x: event.clientX, y: event.clientY };
  });
  canvas.addEventListener("pointermove", (event) => {
    if (!view || !model || event.buttons !== 0) return;
    const at = pointed(event);
    if (at === hovered) return;
    hovered = at;
    canvas.style.cursor = at >= 0 ? "pointer" : "";
    // With a note selected, hovering only labels; otherwise it lights up.
    if (selected < 0) relight();
    else placeLabels();
  });
  canvas.addEventListener("pointerleave", () => {
    if (hovered < 0) return;
    hovered = -1;
    canvas.style.cursor = "";
    if (selected < 0) relight();
    else placeLabels();
  });
  canvas.addEventListener("click", (event) => {
    if (!view || !model) return;
    if (pressed && Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > CLICK_SLACK) return;
    const at = pointed(event);
    if (at < 0) clearSelection();
    else select(at);
  });
  canvas.addEventListener("dblclick", (event) => {
    if (!view || !model) return;
    const at = pointed(event);
    if (at >= 0) openNode(at);
  });
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || event.target === search) return;
    clearSelection();
  });

  // --- Search ------------------------------------------------------------------

  search.addEventListener("input", () => {
    if (!model) return;
    const found = searchNotes(model, search.value, 12, shown);
    suggestions.replaceChildren(
      ...found.map((at) => {
        const option = document.createElement("option");
        const node = model.nodes[at];
        option.value = node.kind === "note" || node.kind === "attachment" ? node.id.replace(/\.md$/i, "") : node.name;
        option.label = node.kind === "ghost" ? "unresolved" : node.kind === "tag" ? "tag" : node.folder || "vault root";
        return option;
      }),
    );
  });
  search.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      goTo(search.value);
    } else if (event.key === "Escape") {
      search.value = "";
      clearSelection();
    }
  });
  // A suggestion picked with the mouse; Enter has already flown there.
  search.addEventListener("change", () => {
    if (search.value !== flownTo) goTo(search.value);
  });

  let flownTo = null;
  function goTo(query) {
    if (!model || query.trim() === "") return;
    flownTo = query;
    const [at] = searchNotes(model, query, 1, shown);
    if (at === undefined) {
      tell(`No note matches "${query.trim()}".`);
      return;
    }
    tell("");
    select(at, { fly: true });
  }

  // --- Following Obsidian ------------------------------------------------------

  function follow(id) {
    if (!switches.followObsidian.checked || typeof id !== "string") return;
    const at = model?.index.get(id);
    if (at === undefined) {
      followPending = id;
      return;
    }
    followPending = null;
    if (!shown[at]) {
      tell(`"${model.nodes[at].name}" is open in Obsidian but hidden by the switches.`);
      return;
    }
    select(at, { fly: true });
  }

  function askObsidian() {
    invoke("active_note").then(
      (id) => id !== null && follow(id),
      (sentence) => tell(String(sentence)),
    );
  }

  listen("obsidian-active", ({ payload }) => follow(payload?.id));

  for (const [name, box] of Object.entries(switches)) {
    box.addEventListener("change", () => {
      saveSoon();
      if (name === "followObsidian") {
        followPending = null;
        if (box.checked && model) askObsidian();
        return;
      }
      if (!model) return;
      if (name === "showTags") showLegend();
      redraw();
    });
  }

  // --- The time-lapse ----------------------------------------------------------

  function stopFilm() {
    if (!film) return;
    cancelAnimationFrame(film.frame);
    film = null;
    play.textContent = "Play time-lapse";
    play.setAttribute("aria-pressed", "false");
    filmDate.hidden = true;
    if (model) redraw();
  }

  play.addEventListener("click", () => {
    if (film) {
      stopFilm();
      return;
    }
    if (!model || !view) return;
    const days = filmDays(model);
    if (days.days.length === 0) {
      tell("None of these notes has a day it was made, so there is no time-lapse to play.");
      return;
    }
    // About a tenth of a second a day, within 4 to 15 seconds in all.
    const duration = Math.min(15000, Math.max(4000, days.days.length * 100));
    film = { ...days, index: -1, start: performance.now(), duration, frame: 0 };
    play.textContent = "Stop time-lapse";
    play.setAttribute("aria-pressed", "true");
    filmDate.hidden = false;
    const step = (now) => {
      if (!film) return;
      const progress = Math.min(1, (now - film.start) / film.duration);
      const index = Math.min(film.days.length - 1, Math.floor(progress * film.days.length));
      if (index !== film.index) {
        film.index = index;
        filmDate.textContent = dateWords(film.days[index]);
        shown = shownOnDay(film, base, index);
        view.show(model, shown, look());
      }
      if (progress < 1) film.frame = requestAnimationFrame(step);
      else stopFilm();
    };
    film.frame = requestAnimationFrame(step);
  });

  // --- Remembered settings -----------------------------------------------------

  let saveTimer = 0;
  let lastSaved = null;
  let restoring = true;

  function currentSettings() {
    const camera = view && {
      position: view.camera.position.toArray(),
      target: view.controls.target.toArray(),
    };
    return {
      switches: switchState(),
      rules,
      labels: labelMode.value,
      depth: depth(),
      camera,
    };
  }

  function saveSoon() {
    if (restoring) return;
    clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      const settings = currentSettings();
      invoke("save_view_settings", { settings }).then(
        () => (lastSaved = settings),
        (sentence) => tell(String(sentence)),
      );
    }, SAVE_AFTER_MS);
  }
  view?.onRest(saveSoon);

  function applySettings(settings) {
    for (const [name, box] of Object.entries(switches)) box.checked = settings.switches[name];
    rules = settings.rules;
    showRules();
    labelMode.value = settings.labels;
    depthChoice.value = String(settings.depth);
    if (settings.camera) view?.place(settings.camera);
  }

  // --- The graph from the engine -----------------------------------------------

  function showStatus(graph) {
    const problems = graph.problems ?? [];
    status.textContent = countsSentence(graph);
    if (problems.length === 0) {
      tell("");
      notice.title = "";
    } else {
      tell(problems.length === 1 ? problems[0] : `${problems.length} files couldn't be read; the first: ${problems[0]}`);
      notice.title = problems.join("\n");
    }
  }

  // Takes a document from the engine; an older one than shown is dropped.
  function accept(graph) {
    if (model && graph.revision <= model.revision) return;
    stopFilm();
    const previous = model;
    // Hover and selection follow their notes by id across a reload.
    const hoveredId = hovered >= 0 ? model.nodes[hovered].id : null;
    const selectedId = selected >= 0 ? model.nodes[selected].id : null;
    model = buildModel(graph, previous, rules);
    hovered = hoveredId !== null ? model.index.get(hoveredId) ?? -1 : -1;
    selected = selectedId !== null ? model.index.get(selectedId) ?? -1 : -1;
    grouping = folderGrouping(model.nodes);
    showStatus(graph);
    showLegend();
    reckonDeadlines();
    if (view) {
      say(model.nodes.length === 0 ? "This vault has no notes yet. Notes you add will appear here." : "");
    }
    redraw();
    if (followPending !== null) follow(followPending);
    document.body.dataset.revision = String(graph.revision);
  }

  function fail(sentence) {
    status.textContent = "";
    say(sentence);
  }

  // For the end-to-end tests and the frame-rate benchmark: read-only looks
  // at what is drawn, and a timed turn of the camera.
  const nodeAt = (id) => model?.index.get(id) ?? model?.nodes.findIndex((node) => node.id === id) ?? -1;
  Object.defineProperty(window, "cerebrine", {
    value: Object.freeze({
      webgl: Boolean(view),
      revision: () => model?.revision ?? 0,
      camera: () =>
        view && {
          position: view.camera.position.toArray(),
          target: view.controls.target.toArray(),
        },
      nodePlace: (id) => {
        const at = nodeAt(id);
        if (at === undefined || at < 0) return null;
        return { position: Array.from(model.positions.subarray(at * 3, at * 3 + 3)), screen: view?.project(at) };
      },
      selected: () => (model && selected >= 0 ? model.nodes[selected].id : null),
      // Whether each node is drawn bright: 1, dimmed: 0, or not shown: null.
      lit: () => {
        const dim = look()?.dim;
        return Object.fromEntries(model.nodes.map((node, at) => [node.id, shown[at] ? (dim && dim[at] ? 0 : 1) : null]));
      },
      colourOf: (id) => {
        const at = nodeAt(id);
        return at >= 0 ? hexColour(model.colours[at]) : null;
      },
      glow: (id) => {
        const at = nodeAt(id);
        return at >= 0 ? view?.glowOf(at) ?? null : null;
      },
      savedSettings: () => lastSaved,
      labelled: () => [...labels.children].filter((label) => !label.hidden).map((label) => label.textContent),
      filmDay: () => (film && film.index >= 0 ? film.days[film.index] : null),
      drawnPixels: () => view?.drawnPixels() ?? null,
      measureFrames: (ms) => view?.measureFrames(ms) ?? Promise.resolve(null),
      measureDraws: (ms) => view?.measureDraws(ms) ?? null,
    }),
  });

  listen("graph-changed", ({ payload }) => {
    if (payload.failure !== undefined) {
      if (!model || payload.revision > model.revision) fail(payload.failure);
      return;
    }
    accept(payload);
  });

  // The saved look first, so the first picture is already the student's.
  invoke("view_settings")
    .then(
      (saved) => readViewSettings(saved),
      () => readViewSettings(null),
    )
    .then((settings) => {
      applySettings(settings);
      return invoke("graph");
    })
    .then(
      (graph) => {
        accept(graph);
        restoring = false;
        if (switches.followObsidian.checked) askObsidian();
      },
      (sentence) => {
        restoring = false;
        fail(String(sentence));
      },
    );
}
