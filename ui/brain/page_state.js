// The page's one state: the graph as the engine last sent it and what the
// student chose around it. Panels read it through the getters and change it
// through the methods only; each change is announced by topic, so a panel
// hears what concerns it without knowing which panel made it. Nothing here
// touches the DOM or the drawing.
import { folderGrouping } from "./colour_groups.js";
import { dueLook, localDay } from "./deadlines.js";
import { buildModel, neighbourhood, regroup, visibleNodes } from "./graph_model.js";
import { shownOnDay } from "./timelapse.js";

export const SWITCH_NAMES = ["hideGhosts", "hideAttachments", "hideOrphans", "showTags", "followObsidian"];

// Topics, and what a listener hears with them:
//  graph      a new graph was accepted
//  shown      which nodes are on screen changed (switches, groups, a new graph)
//  look       which are lit changed (focus, depth, an isolated group, deadlines)
//  hover      the node under the pointer changed
//  selection  { fly } the selected note changed; fly: bring it into view
//  deadlines  the due lists changed (a new graph, a new day)
//  rules      the student's groups changed
//  switches   the switches changed
//  labels     the label mode changed
//  depth      the depth changed
//  film       the time-lapse started, moved on a day or stopped
//  notice     { sentence } something to tell the student in passing
//  remember   something the student chose is worth saving
export function createPageState({ today = localDay() } = {}) {
  const listeners = new Map();
  let model = null;
  let base = null; // what the switches leave
  let shown = null; // what is on screen: less during the time-lapse
  let hovered = -1;
  let selected = -1;
  let isolated = null;
  let rules = [];
  let switches = Object.fromEntries(SWITCH_NAMES.map((name) => [name, false]));
  let labelMode = "hover";
  let depth = 1;
  let day = today;
  let deadlines = null;
  let grouping = null;
  let film = null;

  const emit = (topic, detail) => {
    for (const listener of [...(listeners.get(topic) ?? [])]) listener(detail);
  };

  // The glow of each node today: 0, a due soon strength, or minus an overdue one.
  function reckonDeadlines() {
    deadlines = new Float32Array(model.nodes.length);
    model.nodes.forEach((node, at) => {
      const seen = node.kind === "note" && node.deadline !== undefined ? dueLook(node.deadline, day) : null;
      if (seen) deadlines[at] = seen.overdue ? -seen.strength : seen.strength;
    });
  }

  function reshow() {
    base = visibleNodes(model, switches);
    shown = film ? shownOnDay(film, base, film.index) : base;
    if (hovered >= 0 && !shown[hovered]) hovered = -1;
    if (selected >= 0 && !shown[selected]) selected = -1;
    emit("shown");
  }

  const state = {
    get model() {
      return model;
    },
    get base() {
      return base;
    },
    get shown() {
      return shown;
    },
    get hovered() {
      return hovered;
    },
    get selected() {
      return selected;
    },
    get isolated() {
      return isolated;
    },
    get rules() {
      return rules;
    },
    get switches() {
      return { ...switches };
    },
    get labelMode() {
      return labelMode;
    },
    get depth() {
      return depth;
    },
    get today() {
      return day;
    },
    get deadlines() {
      return deadlines;
    },
    get film() {
      return film;
    },
    // The colour group a folder belongs to, for naming a note's class.
    groupOfFolder(folder) {
      return grouping ? grouping(folder) : folder;
    },

    // Listens to a topic; gives back what stops it.
    on(topic, listener) {
      if (!listeners.has(topic)) listeners.set(topic, new Set());
      listeners.get(topic).add(listener);
      return () => listeners.get(topic).delete(listener);
    },

    // The focus (the selected note, else the hovered one), what is dimmed
    // around it and by an isolated group, and the deadlines' glow.
    look() {
      if (!model) return null;
      let dim = null;
      const focus = selected >= 0 ? selected : hovered;
      if (focus >= 0) {
        const near = neighbourhood(model, focus, selected >= 0 ? depth : 1, shown);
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
    },

    // Takes a document from the engine; false for one older than shown.
    // Hover and selection follow their notes by id.
    accept(graph) {
      if (model && graph.revision <= model.revision) return false;
      state.stopFilm();
      const hoveredId = hovered >= 0 ? model.nodes[hovered].id : null;
      const selectedId = selected >= 0 ? model.nodes[selected].id : null;
      model = buildModel(graph, model, rules);
      hovered = hoveredId !== null ? model.index.get(hoveredId) ?? -1 : -1;
      selected = selectedId !== null ? model.index.get(selectedId) ?? -1 : -1;
      grouping = folderGrouping(model.nodes);
      if (isolated !== null && !state.legend().some((entry) => entry.key === isolated)) isolated = null;
      reckonDeadlines();
      emit("graph");
      emit("deadlines");
      reshow();
      return true;
    },

    // The colour groups' entries shown: tags only while tags are.
    legend() {
      if (!model) return [];
      return model.legend.filter((entry) => entry.key !== "tag" || switches.showTags);
    },

    setSwitches(changed) {
      switches = { ...switches, ...changed };
      emit("switches");
      emit("remember");
      if (!model || Object.keys(changed).every((name) => name === "followObsidian")) return;
      if (isolated !== null && !state.legend().some((entry) => entry.key === isolated)) isolated = null;
      reshow();
    },

    setRules(next) {
      rules = next;
      emit("rules");
      if (model) {
        regroup(model, rules);
        if (isolated !== null && !state.legend().some((entry) => entry.key === isolated)) isolated = null;
        reshow();
      }
      emit("remember");
    },

    // One group alone, or all again (null, or the same key twice).
    isolate(key) {
      isolated = isolated === key ? null : key;
      emit("look");
    },

    hover(at) {
      if (at === hovered) return;
      hovered = at;
      emit("hover");
      if (selected < 0) emit("look");
    },

    select(at, { fly = false } = {}) {
      selected = at;
      emit("selection", { fly });
      emit("look");
    },

    clearSelection() {
      if (selected < 0) return;
      selected = -1;
      emit("selection", { fly: false });
      emit("look");
    },

    setDepth(links) {
      depth = links;
      emit("depth");
      emit("look");
      emit("remember");
    },

    setLabelMode(mode) {
      labelMode = mode;
      emit("labels");
      emit("remember");
    },

    // A new day moves every deadline a day nearer.
    setToday(now) {
      if (now === day) return;
      day = now;
      if (!model) return;
      reckonDeadlines();
      emit("deadlines");
      emit("look");
    },

    // The time-lapse: `days` from filmDays, shown day by day.
    startFilm(days) {
      film = { ...days, index: -1 };
      emit("film");
    },

    showFilmDay(index) {
      if (!film || index === film.index) return;
      film.index = index;
      shown = shownOnDay(film, base, index);
      emit("film");
    },

    stopFilm() {
      if (!film) return;
      film = null;
      emit("film");
      if (model) reshow();
    },

    tell(sentence) {
      emit("notice", { sentence });
    },
  };
  return state;
}
