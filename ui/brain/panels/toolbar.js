// The toolbar: the search box with its suggestions, and the switches.
import { searchNotes } from "../graph_model.js";
import { SWITCH_NAMES } from "../page_state.js";

const SUGGESTIONS = 12;

// elements: { search, suggestions, switches: { name: checkbox } }
export function mountToolbar({ search, suggestions, switches }, state) {
  search.addEventListener("input", () => {
    const model = state.model;
    if (!model) return;
    const found = searchNotes(model, search.value, SUGGESTIONS, state.shown);
    suggestions.replaceChildren(
      ...found.map((at) => {
        const option = suggestions.ownerDocument.createElement("option");
        const node = model.nodes[at];
        option.value = node.kind === "note" || node.kind === "attachment" ? node.id.replace(/\.md$/i, "") : node.name;
        option.label = node.kind === "ghost" ? "unresolved" : node.kind === "tag" ? "tag" : node.folder || "vault root";
        return option;
      }),
    );
  });

  let flownTo = null;
  function goTo(query) {
    if (!state.model || query.trim() === "") return;
    flownTo = query;
    const [at] = searchNotes(state.model, query, 1, state.shown);
    if (at === undefined) {
      state.tell(`No note matches "${query.trim()}".`);
      return;
    }
    state.tell("");
    state.select(at, { fly: true });
  }

  search.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      goTo(search.value);
    } else if (event.key === "Escape") {
      search.value = "";
      state.clearSelection();
    }
  });
  // A suggestion picked with the mouse; Enter has already flown there.
  search.addEventListener("change", () => {
    if (search.value !== flownTo) goTo(search.value);
  });

  for (const name of SWITCH_NAMES) {
    switches[name].addEventListener("change", () => state.setSwitches({ [name]: switches[name].checked }));
  }
  state.on("switches", () => {
    const now = state.switches;
    for (const name of SWITCH_NAMES) switches[name].checked = now[name];
  });
}
