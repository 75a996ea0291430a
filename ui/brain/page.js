// Cerebrine's page: asks the engine for the vault's graph and how the
// student left it, draws it, and mounts the panels around it, each with the
// elements it owns and the page's one state (page_state.js).
// `createDrawing` decides how the graph becomes WebGL objects.
import { invoke, listen } from "../bridge.js";
import { hexColour } from "./colour_groups.js";
import { localDay } from "./deadlines.js";
import { mountFollowObsidian } from "./follow_obsidian.js";
import { countsSentence } from "./graph_model.js";
import { mountGraphPointer } from "./graph_pointer.js";
import { createPageState } from "./page_state.js";
import { mountCard } from "./panels/card.js";
import { mountDue } from "./panels/due.js";
import { mountGroups } from "./panels/groups.js";
import { mountLabels } from "./panels/labels.js";
import { mountSettings } from "./panels/settings.js";
import { mountTimelapse } from "./panels/timelapse.js";
import { mountToolbar } from "./panels/toolbar.js";
import { readViewSettings } from "./view_settings.js";
import { createViewport } from "./viewport.js";

const $ = (id) => document.getElementById(id);

// The status line's notice for the problems of a graph: one said whole,
// more counted with the first.
export function problemsSentence(problems) {
  if (problems.length === 0) return "";
  return problems.length === 1 ? problems[0] : `${problems.length} files couldn't be read; the first: ${problems[0]}`;
}

export function startPage(createDrawing) {
  const canvas = $("graph");
  const status = $("status");
  const notice = $("notice");
  const message = $("message");

  function say(sentence) {
    message.textContent = sentence;
    message.hidden = sentence === "";
  }

  // WebGL 2 first: without it there is nothing to draw on.
  const gl = canvas.getContext("webgl2", { antialias: false, alpha: false, preserveDrawingBuffer: false });
  const view = gl ? createViewport(canvas, gl, createDrawing()) : null;
  if (!view) {
    say("Cerebrine can't draw the graph: this system's graphics don't offer WebGL 2.");
  }

  const state = createPageState();
  state.on("notice", ({ sentence }) => {
    notice.textContent = sentence;
  });
  // The drawing follows the state first, so that panels placing things over
  // it see it current.
  if (view) {
    state.on("shown", () => view.show(state.model, state.shown, state.look()));
    state.on("film", () => state.film && state.film.index >= 0 && view.show(state.model, state.shown, state.look()));
    state.on("look", () => view.highlight(state.look()));
    state.on("selection", ({ fly }) => fly && state.selected >= 0 && view.flyTo(state.selected));
  }
  state.on("graph", () => {
    if (view) say(state.model.nodes.length === 0 ? "This vault has no notes yet. Notes you add will appear here." : "");
  });

  function openNode(at) {
    const node = state.model.nodes[at];
    if (node.kind === "ghost") {
      state.tell(`"${node.name}" isn't a note yet: links point to it, but no file has that name.`);
      return;
    }
    if (node.kind === "tag") return;
    state.tell(`Opening "${node.name}" in Obsidian…`);
    invoke("open_note", { id: node.id }).then(
      () => state.tell(""),
      (sentence) => state.tell(String(sentence)),
    );
  }

  const search = $("search");
  mountToolbar(
    {
      search,
      suggestions: $("search-suggestions"),
      switches: {
        hideGhosts: $("hide-ghosts"),
        hideAttachments: $("hide-attachments"),
        hideOrphans: $("hide-orphans"),
        showTags: $("show-tags"),
        followObsidian: $("follow-obsidian"),
      },
    },
    state,
  );
  mountGroups(
    {
      legend: $("legend"),
      rules: { list: $("rules"), form: $("rule-form"), query: $("rule-query"), colour: $("rule-colour"), problem: $("rule-problem") },
    },
    state,
  );
  mountCard(
    {
      root: $("card"),
      name: $("card-name"),
      folder: $("card-folder"),
      tags: $("card-tags"),
      links: $("card-links"),
      neighbours: $("card-neighbours"),
      open: $("card-open"),
      close: $("card-close"),
      depth: $("depth"),
    },
    state,
    { openNode },
  );
  mountDue({ soon: $("due-soon"), none: $("due-none"), overdue: $("overdue"), overdueTitle: $("overdue-title") }, state);
  mountTimelapse({ play: $("play"), date: $("film-date") }, state, { canDraw: Boolean(view) });
  const labels = mountLabels({ labels: $("labels"), mode: $("label-mode"), canvas }, state, { view });
  const settings = mountSettings(state, { view, save: (saved) => invoke("save_view_settings", { settings: saved }) });
  const following = mountFollowObsidian(state, { ask: () => invoke("active_note") });
  listen("obsidian-active", ({ payload }) => following.follow(payload?.id));
  mountGraphPointer({ canvas, search }, state, { view, openNode });

  // A new day moves every deadline a day nearer.
  setInterval(() => state.setToday(localDay()), 60000);

  // Takes a document from the engine; an older one than shown is dropped.
  function accept(graph) {
    if (!state.accept(graph)) return;
    const problems = graph.problems ?? [];
    status.textContent = countsSentence(graph);
    notice.textContent = problemsSentence(problems);
    notice.title = problems.join("\n");
    following.graphArrived();
    document.body.dataset.revision = String(graph.revision);
  }

  function fail(sentence) {
    status.textContent = "";
    say(sentence);
  }

  // For the end-to-end tests and the frame-rate benchmark: read-only looks
  // at what is drawn, and a timed turn of the camera.
  const nodeAt = (id) => state.model?.index.get(id) ?? state.model?.nodes.findIndex((node) => node.id === id) ?? -1;
  Object.defineProperty(window, "cerebrine", {
    value: Object.freeze({
      webgl: Boolean(view),
      revision: () => state.model?.revision ?? 0,
      camera: () =>
        view && {
          position: view.camera.position.toArray(),
          target: view.controls.target.toArray(),
        },
      nodePlace: (id) => {
        const at = nodeAt(id);
        if (at === undefined || at < 0) return null;
        return { position: Array.from(state.model.positions.subarray(at * 3, at * 3 + 3)), screen: view?.project(at) };
      },
      selected: () => (state.model && state.selected >= 0 ? state.model.nodes[state.selected].id : null),
      // Whether each node is drawn bright: 1, dimmed: 0, or not shown: null.
      lit: () => {
        const dim = state.look()?.dim;
        const shown = state.shown;
        return Object.fromEntries(state.model.nodes.map((node, at) => [node.id, shown[at] ? (dim && dim[at] ? 0 : 1) : null]));
      },
      colourOf: (id) => {
        const at = nodeAt(id);
        return at >= 0 ? hexColour(state.model.colours[at]) : null;
      },
      glow: (id) => {
        const at = nodeAt(id);
        return at >= 0 ? view?.glowOf(at) ?? null : null;
      },
      savedSettings: () => settings.lastSaved(),
      labelled: () => labels.shownLabels(),
      filmDay: () => (state.film && state.film.index >= 0 ? state.film.days[state.film.index] : null),
      drawnPixels: () => view?.drawnPixels() ?? null,
      measureFrames: (ms) => view?.measureFrames(ms) ?? Promise.resolve(null),
      measureDraws: (ms) => view?.measureDraws(ms) ?? null,
    }),
  });

  listen("graph-changed", ({ payload }) => {
    if (payload.failure !== undefined) {
      if (!state.model || payload.revision > state.model.revision) fail(payload.failure);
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
    .then((saved) => {
      settings.restore(saved);
      return invoke("graph");
    })
    .then(
      (graph) => {
        accept(graph);
        settings.restored();
        if (state.switches.followObsidian) following.askObsidian();
      },
      (sentence) => {
        settings.restored();
        fail(String(sentence));
      },
    );
}
