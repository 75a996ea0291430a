// The page's half of the command bridge, shared by every window's page:
// requests go to the native side as script messages, answers come back as
// promises, and events arrive through a receiver the native side calls.

const channel = globalThis.webkit?.messageHandlers?.bridge;

// Every request settles with the backend's JSON text, or rejects with an
// Error whose message is the backend's sentence: hand on the sentence alone,
// a plain string, as the page shows it unchanged.
async function post(message) {
  if (!channel) throw "This window's bridge is not available.";
  let text;
  try {
    text = await channel.postMessage(message);
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  // Every answer is JSON text; anything else means the call went unanswered.
  if (typeof text !== "string") throw "The app didn't answer.";
  return JSON.parse(text);
}

export function invoke(command, args = {}) {
  return post({ kind: "invoke", command, args });
}

export function pickFolder({ title } = {}) {
  return post({ kind: "pick", title: typeof title === "string" ? title : "" });
}

const listeners = new Map();
// Events that came before anyone listened for their name, kept for the first
// listener so that none is lost to the page's own start-up order.
const unheard = new Map();

function deliver(name, payload) {
  const handlers = listeners.get(name);
  if (!handlers || handlers.size === 0) {
    if (!unheard.has(name)) unheard.set(name, []);
    unheard.get(name).push(payload);
    return;
  }
  for (const handler of [...handlers]) {
    try {
      handler({ event: name, payload });
    } catch (error) {
      // One failing handler must not keep the event from the others.
      console.error(error);
    }
  }
}

export function listen(event, handler) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  const handlers = listeners.get(event);
  handlers.add(handler);
  const waiting = unheard.get(event);
  if (waiting) {
    unheard.delete(event);
    // After the caller has finished subscribing, still ahead of any later event.
    queueMicrotask(() => {
      for (const payload of waiting) deliver(event, payload);
    });
  }
  return () => {
    handlers.delete(handler);
  };
}

Object.defineProperty(globalThis, "__tessarineBridgeEvent", {
  value: (name, payloadText) => deliver(name, JSON.parse(payloadText)),
  writable: false,
  configurable: false,
});

// Events held by the native side flow once this module has run.
post({ kind: "ready" }).catch(() => {});
