// Cerebrine's page: asks the engine for the vault's graph, draws it, and
// wires the search box, the switches, the legend, the labels, the status
// line and clicks that open a note in Obsidian. `createDrawing` decides how
// the graph becomes WebGL objects.
import { invoke, listen } from "../bridge.js";
import { buildModel, countsSentence, groupDigits, searchNotes, visibleNodes } from "./graph_model.js";
import { createViewport } from "./viewport.js";

const MAX_LABELS = 40;
const CLICK_SLACK = 5;

const $ = (id) => document.getElementById(id);

function hexColour(value) {
  return `#${value.toString(16).padStart(6, "0")}`;
}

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
  let shown = null;
  let hovered = -1;
  let selected = -1;

  function switchState() {
    return {
      hideGhosts: switches.hideGhosts.checked,
      hideAttachments: switches.hideAttachments.checked,
      hideOrphans: switches.hideOrphans.checked,
    };
  }

  function showLegend() {
    legend.replaceChildren(
      ...model.legend.map((entry) => {
        const row = document.createElement("li");
        const swatch = document.createElement("span");
        swatch.className = "swatch";
        swatch.style.background = hexColour(entry.colour);
        const name = document.createElement("span");
        name.className = "folder";
        name.textContent = entry.label;
        const count = document.createElement("span");
        count.className = "count";
        count.textContent = groupDigits(entry.count);
        row.append(swatch, name, count);
        return row;
      }),
    );
    legend.hidden = model.legend.length === 0;
  }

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

  function redraw() {
    shown = visibleNodes(model, switchState());
    if (hovered >= 0 && !shown[hovered]) hovered = -1;
    if (selected >= 0 && !shown[selected]) selected = -1;
    view?.show(model, shown);
    view?.highlight(focus());
    placeLabels();
  }

  function focus() {
    return hovered >= 0 ? hovered : selected;
  }

  // Takes a document from the engine; an older one than shown is dropped.
  function accept(graph) {
    if (model && graph.revision <= model.revision) return;
    const previous = model;
    // Hover and selection follow their notes by id across a reload.
    const hoveredId = hovered >= 0 ? model.nodes[hovered].id : null;
    const selectedId = selected >= 0 ? model.nodes[selected].id : null;
    model = buildModel(graph, previous);
    hovered = hoveredId !== null ? model.index.get(hoveredId) ?? -1 : -1;
    selected = selectedId !== null ? model.index.get(selectedId) ?? -1 : -1;
    showStatus(graph);
    showLegend();
    if (view) {
      say(model.nodes.length === 0 ? "This vault has no notes yet. Notes you add will appear here." : "");
    }
    redraw();
    document.body.dataset.revision = String(graph.revision);
  }

  function fail(sentence) {
    status.textContent = "";
    say(sentence);
  }

  // Labels for the node in focus and its neighbours, placed over the canvas.
  function placeLabels() {
    const at = focus();
    if (!view || !model || at < 0) {
      // Untouched when already empty: this runs on every frame.
      if (labels.firstChild) labels.replaceChildren();
      return;
    }
    const near = [at, ...model.neighbours[at].filter((other) => shown[other])].slice(0, MAX_LABELS);
    while (labels.children.length < near.length) labels.append(document.createElement("span"));
    while (labels.children.length > near.length) labels.lastChild.remove();
    near.forEach((node, slot) => {
      const label = labels.children[slot];
      const place = view.project(node);
      label.textContent = model.nodes[node].name;
      label.className = slot === 0 ? "label focus" : "label";
      label.hidden = !place.inFront;
      label.style.transform = `translate(${Math.round(place.x)}px, ${Math.round(place.y)}px)`;
    });
  }
  view?.onFrame(placeLabels);

  // Hover and click on the canvas; a drag turns the graph instead.
  let pressed = null;
  canvas.addEventListener("pointerdown", (event) => {
    pressed = { x: event.clientX, y: event.clientY };
  });
  canvas.addEventListener("pointermove", (event) => {
    if (!view || !model || event.buttons !== 0) return;
    const bounds = canvas.getBoundingClientRect();
    const at = view.pick(event.clientX - bounds.left, event.clientY - bounds.top);
    if (at === hovered) return;
    hovered = at;
    canvas.style.cursor = at >= 0 ? "pointer" : "";
    view.highlight(focus());
  });
  canvas.addEventListener("pointerleave", () => {
    if (hovered < 0) return;
    hovered = -1;
    canvas.style.cursor = "";
    view?.highlight(focus());
  });
  canvas.addEventListener("click", (event) => {
    if (!view || !model) return;
    if (pressed && Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > CLICK_SLACK) return;
    const bounds = canvas.getBoundingClientRect();
    const at = view.pick(event.clientX - bounds.left, event.clientY - bounds.top);
    if (at < 0) return;
    selected = at;
    view.highlight(focus());
    openNode(at);
  });

  function openNode(at) {
    const node = model.nodes[at];
    if (node.kind === "ghost") {
      tell(`"${node.name}" isn't a note yet: links point to it, but no file has that name.`);
      return;
    }
    tell(`Opening "${node.name}" in Obsidian…`);
    invoke("open_note", { id: node.id }).then(
      () => tell(""),
      (sentence) => tell(String(sentence)),
    );
  }

  // Search: suggestions as the student types, and a flight to the note.
  search.addEventListener("input", () => {
    if (!model) return;
    const found = searchNotes(model, search.value, 12, shown);
    suggestions.replaceChildren(
      ...found.map((at) => {
        const option = document.createElement("option");
        const node = model.nodes[at];
        option.value = node.kind === "ghost" ? node.name : node.id.replace(/\.md$/i, "");
        option.label = node.kind === "ghost" ? "unresolved" : node.folder || "vault root";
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
      selected = -1;
      view?.highlight(focus());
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
    selected = at;
    view?.highlight(focus());
    view?.flyTo(at);
  }

  for (const box of Object.values(switches)) box.addEventListener("change", () => model && redraw());

  // For the end-to-end tests and the frame-rate benchmark: read-only looks
  // at what is drawn, and a timed turn of the camera.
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
        const at = model?.index.get(id);
        if (at === undefined) return null;
        return { position: Array.from(model.positions.subarray(at * 3, at * 3 + 3)), screen: view?.project(at) };
      },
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

  invoke("graph").then(accept, (sentence) => fail(String(sentence)));
}
