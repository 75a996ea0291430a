// Labels over the canvas: beside the focus and its neighbours always, and,
// as the student chooses, the nearest notes or the most linked ones. They
// are placed again on every frame.

// Labels at once, never so many that turning the graph stutters.
export const MAX_LABELS = { hover: 40, nearby: 30, all: 60 };
const NEARBY_EVERY_MS = 200;

// The most linked shown nodes first (the largest), ties by index.
export function mostLinked(model, shown, limit) {
  const candidates = [];
  for (let at = 0; at < shown.length; at += 1) if (shown[at]) candidates.push(at);
  candidates.sort((a, b) => model.radii[b] - model.radii[a] || a - b);
  return candidates.slice(0, limit);
}

// The shown nodes in front of the eye, nearest first. `eye` and `ahead`
// are { x, y, z }.
export function nearest(model, shown, eye, ahead, limit) {
  const candidates = [];
  for (let at = 0; at < shown.length; at += 1) {
    if (!shown[at]) continue;
    const x = model.positions[at * 3] - eye.x;
    const y = model.positions[at * 3 + 1] - eye.y;
    const z = model.positions[at * 3 + 2] - eye.z;
    if (x * ahead.x + y * ahead.y + z * ahead.z <= 0) continue;
    candidates.push([x * x + y * y + z * z, at]);
  }
  candidates.sort((a, b) => a[0] - b[0]);
  return candidates.slice(0, limit).map(([, at]) => at);
}

// The nodes to label, the focus first: its shown neighbours, then the chosen.
export function labelled(model, shown, focus, chosen) {
  const near = focus >= 0 ? [focus, ...model.neighbours[focus].filter((other) => shown[other])] : [];
  // During the time-lapse some chosen ones have not appeared yet.
  return [...new Set([...near.slice(0, MAX_LABELS.hover), ...chosen.filter((at) => shown[at])])];
}

// elements: { labels, mode, canvas }; view: the viewport, or null.
export function mountLabels({ labels, mode, canvas }, state, { view }) {
  // The nodes labelled besides the focus and its neighbours.
  let chosen = [];
  let chosenAt = 0;

  function choose(force = false) {
    const { model, shown, labelMode } = state;
    if (!view || !model || labelMode === "hover") {
      chosen = [];
      return;
    }
    const now = performance.now();
    if (!force && (labelMode === "all" || now - chosenAt < NEARBY_EVERY_MS)) return;
    chosenAt = now;
    if (labelMode === "all") {
      chosen = mostLinked(model, shown, MAX_LABELS.all);
      return;
    }
    const ahead = view.camera.getWorldDirection(view.controls.target.clone());
    chosen = nearest(model, shown, view.camera.position, ahead, MAX_LABELS.nearby);
  }

  function place() {
    const { model, shown } = state;
    if (!view || !model) {
      if (labels.firstChild) labels.replaceChildren();
      return;
    }
    if (state.labelMode === "nearby") choose();
    const focus = state.selected >= 0 ? state.selected : state.hovered;
    const wanted = labelled(model, shown, focus, chosen);
    if (wanted.length === 0) {
      // Untouched when already empty: this runs on every frame.
      if (labels.firstChild) labels.replaceChildren();
      return;
    }
    while (labels.children.length < wanted.length) labels.append(labels.ownerDocument.createElement("span"));
    while (labels.children.length > wanted.length) labels.lastChild.remove();
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    wanted.forEach((node, slot) => {
      const label = labels.children[slot];
      const spot = view.project(node);
      const text = model.nodes[node].name;
      if (label.textContent !== text) label.textContent = text;
      const kind = node === focus ? "label focus" : "label";
      if (label.className !== kind) label.className = kind;
      const hidden = !spot.inFront || spot.x < -50 || spot.y < -20 || spot.x > width || spot.y > height;
      if (label.hidden !== hidden) label.hidden = hidden;
      if (!hidden) label.style.transform = `translate(${Math.round(spot.x)}px, ${Math.round(spot.y)}px)`;
    });
  }

  const chooseAndPlace = () => {
    choose(true);
    place();
  };
  view?.onFrame(place);
  // The nearest ones again once the camera stops, however briefly it moved.
  view?.onRest(() => {
    if (state.labelMode === "nearby") chooseAndPlace();
  });
  mode.addEventListener("change", () => state.setLabelMode(mode.value));
  state.on("labels", () => {
    mode.value = state.labelMode;
    chooseAndPlace();
  });
  state.on("shown", chooseAndPlace);
  state.on("look", place);
  state.on("hover", place);

  return { shownLabels: () => [...labels.children].filter((label) => !label.hidden).map((label) => label.textContent) };
}
