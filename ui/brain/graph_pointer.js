// The pointer on the graph: hovering lights a note up (or only labels it
// while another is selected), a click selects, a click on nothing clears,
// a double click opens in Obsidian; Escape clears the selection.

// Farther than this between press and release, a click was a drag.
const CLICK_SLACK = 5;

// view: the viewport; openNode(at) opens a node in Obsidian.
export function mountGraphPointer({ canvas, search }, state, { view, openNode }) {
  const pointed = (event) => {
    const bounds = canvas.getBoundingClientRect();
    return view.pick(event.clientX - bounds.left, event.clientY - bounds.top);
  };

  let pressed = null;
  canvas.addEventListener("pointerdown", (event) => {
    pressed = { x: event.clientX, y: event.clientY };
  });
  canvas.addEventListener("pointermove", (event) => {
    if (!view || !state.model || event.buttons !== 0) return;
    const at = pointed(event);
    if (at === state.hovered) return;
    canvas.style.cursor = at >= 0 ? "pointer" : "";
    state.hover(at);
  });
  canvas.addEventListener("pointerleave", () => {
    if (state.hovered < 0) return;
    canvas.style.cursor = "";
    state.hover(-1);
  });
  canvas.addEventListener("click", (event) => {
    if (!view || !state.model) return;
    if (pressed && Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > CLICK_SLACK) return;
    const at = pointed(event);
    if (at < 0) state.clearSelection();
    else state.select(at);
  });
  canvas.addEventListener("dblclick", (event) => {
    if (!view || !state.model) return;
    const at = pointed(event);
    if (at >= 0) openNode(at);
  });
  canvas.ownerDocument.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || event.target === search) return;
    state.clearSelection();
  });
}
