// The selected note's card: its name, folder, tags, links and neighbours,
// the button that opens it in Obsidian, and the depth lit around it.
import { dayWords } from "../deadlines.js";
import { groupDigits, nodeLinks } from "../graph_model.js";

const MAX_NEIGHBOURS_LISTED = 60;

// The card's lines for node `at`: { folder, tags, links }.
export function cardLines(state, at) {
  const { model, shown, deadlines, today } = state;
  const node = model.nodes[at];
  const folder =
    node.kind === "ghost"
      ? "Not a note yet: links point to it, but no file has that name."
      : node.kind === "tag"
        ? "A tag"
        : node.folder === ""
          ? "In the vault's root folder"
          : `In ${node.folder}`;
  const tagList = node.tags ?? [];
  const tags = node.kind === "tag" ? "" : tagList.length === 0 ? "No tags" : tagList.map((tag) => `#${tag}`).join(" ");
  const links = nodeLinks(model, at, shown);
  const dueText = node.deadline && deadlines[at] !== 0 ? ` · due ${dayWords(node.deadline, today)}` : "";
  const linkLine =
    node.kind === "tag"
      ? `${groupDigits(links.neighbours.length)} ${links.neighbours.length === 1 ? "note" : "notes"}`
      : `${groupDigits(links.out)} ${links.out === 1 ? "link" : "links"} out, ${groupDigits(links.in)} in${dueText}`;
  return { folder, tags, links: linkLine, neighbours: links.neighbours };
}

// elements: { root, name, folder, tags, links, neighbours, open, close, depth }
export function mountCard(card, state, { openNode }) {
  const make = (tag) => card.root.ownerDocument.createElement(tag);

  function show() {
    const at = state.selected;
    if (!state.model || at < 0) {
      card.root.hidden = true;
      return;
    }
    const model = state.model;
    const node = model.nodes[at];
    const lines = cardLines(state, at);
    card.name.textContent = node.name;
    card.folder.textContent = lines.folder;
    card.tags.textContent = lines.tags;
    card.links.textContent = lines.links;
    const rows = lines.neighbours.slice(0, MAX_NEIGHBOURS_LISTED).map(({ at: other, out, in: into }) => {
      const row = make("li");
      const button = make("button");
      button.type = "button";
      button.dataset.id = model.nodes[other].id;
      button.textContent = model.nodes[other].name;
      button.title = out && into ? "Links both ways" : out ? "Linked from this note" : into ? "Links to this note" : "";
      button.addEventListener("click", () => state.select(other, { fly: true }));
      row.append(button);
      return row;
    });
    if (lines.neighbours.length > MAX_NEIGHBOURS_LISTED) {
      const more = make("li");
      more.className = "quiet";
      more.textContent = `and ${groupDigits(lines.neighbours.length - MAX_NEIGHBOURS_LISTED)} more`;
      rows.push(more);
    }
    card.neighbours.replaceChildren(...rows);
    card.open.disabled = node.kind === "ghost" || node.kind === "tag";
    card.root.hidden = false;
  }

  card.open.addEventListener("click", () => state.selected >= 0 && openNode(state.selected));
  card.close.addEventListener("click", () => state.clearSelection());
  card.depth.addEventListener("change", () => state.setDepth(Number(card.depth.value)));
  state.on("depth", () => {
    card.depth.value = String(state.depth);
  });
  state.on("selection", show);
  state.on("shown", show);
}
