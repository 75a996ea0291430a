// A small synced-looking graph for the panels' tests, in a state of its own.
import { createPageState } from "../../ui/brain/page_state.js";
import { FakeDocument } from "./fake_dom.mjs";

export const note = (id, extra = {}) => ({
  id,
  kind: "note",
  name: id.replace(/^.*\//, "").replace(/\.md$/, ""),
  folder: id.includes("/") ? id.slice(0, id.lastIndexOf("/")) : "",
  tags: [],
  x: 0,
  y: 0,
  z: 0,
  ...extra,
});

export function studyState(nodes, edges = [], today = "2030-01-01") {
  const state = createPageState({ today });
  state.accept({ revision: 1, nodes, edges });
  return state;
}

export const document = () => new FakeDocument();
