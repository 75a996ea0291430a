// "Due soon" and "Overdue": the notes whose deadlines are near or past, and
// the class calendars' events coming up, each a button that flies to its note.
import { dayWords, dueLists } from "../deadlines.js";
import { folderLabel } from "../colour_groups.js";
import { groupDigits } from "../graph_model.js";

// Every note due soon is listed; old tasks never ticked off can be many, so
// only the latest overdue ones are.
export const MAX_OVERDUE_LISTED = 100;

// elements: { soon, none, overdue, overdueTitle }
export function mountDue(due, state) {
  const make = (tag, className, text) => {
    const element = due.soon.ownerDocument.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  };

  // A calendar event is listed by its title and leads to its calendar note.
  const entry = ({ at, due: day, title }) => {
    const node = state.model.nodes[at];
    const row = make("li");
    const button = make("button", title === undefined ? "due" : "due event");
    button.type = "button";
    button.dataset.id = node.id;
    button.dataset.due = day;
    const course = make("span", "due-course", folderLabel(state.groupOfFolder(node.folder)));
    // The class gives way to the name and the day; its whole name on hover.
    course.title = course.textContent;
    button.append(make("span", "due-name", title ?? node.name), course, make("span", "due-day", dayWords(day, state.today)));
    button.addEventListener("click", () => {
      if (state.shown[at]) state.select(at, { fly: true });
      else state.tell(`"${node.name}" is hidden by the switches.`);
    });
    row.append(button);
    return row;
  };

  function show() {
    const lists = dueLists(state.model.nodes, state.today);
    due.soon.replaceChildren(...lists.soon.map(entry));
    due.none.hidden = lists.soon.length > 0;
    const late = lists.overdue.slice(-MAX_OVERDUE_LISTED).map(entry);
    if (lists.overdue.length > MAX_OVERDUE_LISTED) {
      const more = groupDigits(lists.overdue.length - MAX_OVERDUE_LISTED);
      late.unshift(make("li", "quiet", `and ${more} more, longer overdue`));
    }
    due.overdue.replaceChildren(...late);
    due.overdue.hidden = due.overdueTitle.hidden = lists.overdue.length === 0;
  }

  state.on("deadlines", show);
}
