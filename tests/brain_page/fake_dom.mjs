// Just enough of a document for the page's panels to run under node's test
// runner: elements with children, text, attributes, data, style and events.
export class FakeElement {
  constructor(document, tag) {
    this.ownerDocument = document;
    this.tagName = tag.toUpperCase();
    this.children = [];
    this.parent = null;
    this.listeners = new Map();
    this.attributes = new Map();
    this.dataset = {};
    this.style = {};
    this.hidden = false;
    this.disabled = false;
    this.className = "";
    this.title = "";
    this.value = "";
    this.checked = false;
    this.text = "";
  }

  get textContent() {
    return this.text + this.children.map((child) => child.textContent).join("");
  }

  set textContent(text) {
    this.replaceChildren();
    this.text = String(text);
  }

  get firstChild() {
    return this.children[0] ?? null;
  }

  get lastChild() {
    return this.children.at(-1) ?? null;
  }

  append(...nodes) {
    for (const node of nodes) {
      node.parent = this;
      this.children.push(node);
    }
  }

  replaceChildren(...nodes) {
    for (const child of this.children) child.parent = null;
    this.children = [];
    this.append(...nodes);
  }

  remove() {
    if (!this.parent) return;
    this.parent.children = this.parent.children.filter((child) => child !== this);
    this.parent = null;
  }

  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }

  getAttribute(name) {
    return this.attributes.get(name) ?? null;
  }

  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }

  dispatch(type, fields = {}) {
    const event = { type, target: this, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; }, ...fields };
    for (const listener of this.listeners.get(type) ?? []) listener(event);
    return event;
  }

  click() {
    return this.dispatch("click");
  }

  // "tag" or ".class", searched depth first.
  querySelectorAll(selector) {
    const matches = (element) =>
      selector.startsWith(".") ? element.className.split(" ").includes(selector.slice(1)) : element.tagName === selector.toUpperCase();
    const found = [];
    const walk = (element) => {
      for (const child of element.children) {
        if (matches(child)) found.push(child);
        walk(child);
      }
    };
    walk(this);
    return found;
  }

  querySelector(selector) {
    return this.querySelectorAll(selector)[0] ?? null;
  }
}

export class FakeDocument {
  constructor() {
    this.listeners = new Map();
    this.defaultView = { performance: { now: () => 0 }, requestAnimationFrame: () => 1, cancelAnimationFrame: () => {} };
  }

  createElement(tag) {
    return new FakeElement(this, tag);
  }

  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }
}

// Elements by name: elements(doc, "soon", "none") → { soon, none }.
export function elements(document, ...names) {
  return Object.fromEntries(names.map((name) => [name, document.createElement("div")]));
}
