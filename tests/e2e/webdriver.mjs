// A small W3C WebDriver client for WebKitWebDriver, enough to drive the
// launcher's window: sessions, scripts, elements, clicks, keys, screenshots.
import { spawn } from "node:child_process";
import net from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} answered ${status}: ${value?.error ?? ""} ${value?.message ?? ""}`.trim());
    this.status = status;
    this.code = value?.error;
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One WebKitWebDriver per test file; each case opens its own app session.
export class Driver {
  static async start(executable = process.env.TESSARINE_WEBDRIVER ?? "/usr/bin/WebKitWebDriver") {
    const port = await freePort();
    const child = spawn(executable, [`--port=${port}`], { stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const driver = new Driver(`http://127.0.0.1:${port}`, child);
    for (let attempt = 0; attempt < 100; attempt += 1) {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended at start: ${stderr}`);
      try {
        const status = await driver.request("GET", "/status");
        if (status?.ready !== false) return driver;
      } catch {
        // not listening yet
      }
      await sleep(50);
    }
    child.kill();
    throw new Error("WebKitWebDriver did not start listening");
  }

  constructor(base, child) {
    this.base = base;
    this.child = child;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    const value = text === "" ? null : JSON.parse(text).value;
    if (!response.ok) throw new WebDriverError(method, path, response.status, value);
    return value;
  }

  // `browserName` is the product name the window gives its session.
  async newSession(binary, args, browserName = "Tessarine") {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          browserName,
          "webkitgtk:browserOptions": { binary, args },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.kill("SIGTERM");
    await ended;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  // Runs a function body in the page; `args` arrive as `arguments`.
  execute(script, ...args) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  async find(selector) {
    const value = await this.call("POST", "/element", { using: "css selector", value: selector });
    return new Element(this, value[ELEMENT_KEY]);
  }

  async active() {
    const value = await this.call("GET", "/element/active");
    return new Element(this, value[ELEMENT_KEY]);
  }

  // A key pressed and let go on whatever has the focus.
  pressKey(key) {
    return this.call("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: key },
            { type: "keyUp", value: key },
          ],
        },
      ],
    });
  }

  async screenshot() {
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }

  windowRect() {
    return this.call("GET", "/window/rect");
  }

  async close() {
    try {
      await this.call("DELETE", "");
    } catch {
      // the app may already be gone
    }
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  call(method, path, body) {
    return this.session.call(method, `/element/${this.id}${path}`, body);
  }

  click() {
    return this.call("POST", "/click", {});
  }

  // Two presses in quick succession at the element's centre, through the
  // actions API (there is no element command for it).
  doubleClick() {
    const press = [
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    return this.session.call("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [{ type: "pointerMove", origin: { [ELEMENT_KEY]: this.id }, x: 0, y: 0 }, ...press, ...press],
        },
      ],
    });
  }

  clear() {
    return this.call("POST", "/clear", {});
  }

  type(text) {
    return this.call("POST", "/value", { text });
  }

  text() {
    return this.call("GET", "/text");
  }

  attribute(name) {
    return this.call("GET", `/attribute/${name}`);
  }

  property(name) {
    return this.call("GET", `/property/${name}`);
  }

  enabled() {
    return this.call("GET", "/enabled");
  }
}

export const Keys = { enter: "\uE007", tab: "\uE004", escape: "\uE00C" };
