// The colour groups: the legend (one entry per group, a click isolates it)
// and the editor of the student's own groups.
import { hexColour, parseGroupQuery } from "../colour_groups.js";
import { groupDigits } from "../graph_model.js";
import { MAX_RULES } from "../view_settings.js";

// Why a group can't be added, or "" when it can.
export function ruleProblem(rules, query) {
  const parsed = parseGroupQuery(query);
  if (parsed.error) return parsed.error;
  if (rules.length >= MAX_RULES) return `You can keep up to ${MAX_RULES} groups; remove one first.`;
  if (rules.some((rule) => rule.query === query)) return `There is already a group for ${query}.`;
  return "";
}

// elements: { legend, rules: { list, form, query, colour, problem } }
export function mountGroups({ legend, rules: editor }, state) {
  const make = (tag, className, text) => {
    const element = legend.ownerDocument.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  };

  function showLegend() {
    const entries = state.legend();
    legend.replaceChildren(
      ...entries.map((entry) => {
        const row = make("li");
        const button = make("button", "group");
        button.type = "button";
        button.dataset.key = entry.key;
        button.setAttribute("aria-pressed", String(entry.key === state.isolated));
        if (entry.title) button.title = entry.title;
        const swatch = make("span", "swatch");
        swatch.style.background = hexColour(entry.colour);
        button.append(swatch, make("span", "folder", entry.label), make("span", "count", groupDigits(entry.count)));
        button.addEventListener("click", () => state.isolate(entry.key));
        row.append(button);
        return row;
      }),
    );
    legend.hidden = entries.length === 0;
  }

  function showPressed() {
    for (const button of legend.querySelectorAll("button")) {
      button.setAttribute("aria-pressed", String(button.dataset.key === state.isolated));
    }
  }

  function showRules() {
    editor.list.replaceChildren(
      ...state.rules.map((rule, at) => {
        const row = make("li");
        const swatch = make("span", "swatch");
        swatch.style.background = rule.colour;
        const remove = make("button", "", "Remove");
        remove.type = "button";
        remove.setAttribute("aria-label", `Remove group ${rule.query}`);
        remove.addEventListener("click", () => state.setRules(state.rules.filter((_, other) => other !== at)));
        row.append(swatch, make("span", "folder", rule.query), remove);
        return row;
      }),
    );
  }

  editor.form.addEventListener("submit", (event) => {
    event.preventDefault();
    const query = editor.query.value.trim();
    const problem = ruleProblem(state.rules, query);
    editor.problem.textContent = problem;
    if (problem) return;
    editor.query.value = "";
    state.setRules([...state.rules, { query, colour: editor.colour.value.toLowerCase() }]);
  });

  state.on("graph", showLegend);
  state.on("shown", showLegend);
  state.on("look", showPressed);
  state.on("rules", showRules);
}
