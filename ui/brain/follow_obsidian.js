// Following Obsidian: while the switch is on, the note open in Obsidian is
// selected and brought into view; one opened before the graph held it is
// followed once a graph does.

// ask(): a promise of the id of the note open in Obsidian, or null.
export function mountFollowObsidian(state, { ask }) {
  let pending = null;
  let on = state.switches.followObsidian;

  function follow(id) {
    if (!state.switches.followObsidian || typeof id !== "string") return;
    const at = state.model?.index.get(id);
    if (at === undefined) {
      pending = id;
      return;
    }
    pending = null;
    if (!state.shown[at]) {
      state.tell(`"${state.model.nodes[at].name}" is open in Obsidian but hidden by the switches.`);
      return;
    }
    state.select(at, { fly: true });
  }

  function askObsidian() {
    ask().then(
      (id) => id !== null && follow(id),
      (sentence) => state.tell(String(sentence)),
    );
  }

  state.on("switches", () => {
    const now = state.switches.followObsidian;
    if (now === on) return;
    on = now;
    pending = null;
    if (now && state.model) askObsidian();
  });
  // A graph just accepted may hold the note Obsidian opened before.
  function graphArrived() {
    if (pending !== null) follow(pending);
  }

  return { follow, askObsidian, graphArrived };
}
