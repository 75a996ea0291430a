// A local HTTPS stand-in for the Tessarine service: a throwaway CA and a
// certificate for 127.0.0.1 made with the openssl CLI, and routes the case
// sets up.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs/promises";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

async function makeCertificates(folder) {
  const at = (name) => path.join(folder, name);
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  await run("openssl", ["req", "-x509", ...ec, "-keyout", at("ca.key"), "-out", at("ca.pem"), "-days", "2",
    "-subj", "/CN=Tessarine Test CA",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  await run("openssl", ["req", ...ec, "-keyout", at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1"]);
  await fs.writeFile(at("server.ext"),
    "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  await run("openssl", ["x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
    "-CAcreateserial", "-out", at("server.pem"), "-days", "2", "-extfile", at("server.ext")]);
  return { caFile: at("ca.pem"), key: await fs.readFile(at("server.key")), cert: await fs.readFile(at("server.pem")) };
}

export class ReleaseServer {
  static async start() {
    const folder = await fs.mkdtemp(path.join(os.tmpdir(), "tessarine-service-"));
    const { caFile, key, cert } = await makeCertificates(folder);
    const server = new ReleaseServer(folder, caFile);
    server.https = https.createServer({ key, cert }, (request, response) => server.answer(request, response));
    await new Promise((resolve) => server.https.listen(0, "127.0.0.1", resolve));
    server.base = `https://127.0.0.1:${server.https.address().port}`;
    return server;
  }

  constructor(folder, caFile) {
    this.folder = folder;
    this.caFile = caFile;
    this.routes = new Map();
    this.requests = [];
  }

  // route: { status, body, gate } where gate is a promise the answer waits for.
  route(pathname, route) {
    this.routes.set(pathname, route);
  }

  reset() {
    this.routes.clear();
    this.requests = [];
  }

  async answer(request, response) {
    this.requests.push(request.url);
    const route = this.routes.get(request.url) ?? { status: 404, body: "" };
    if (route.gate) await route.gate;
    response.writeHead(route.status, { "content-type": "application/octet-stream" });
    response.end(route.body);
  }

  // Serves a complete, correctly signed release of the plugin.
  publish(version) {
    const files = {
      "main.js": `module.exports = class { /* release ${version} */ };\n`,
      "manifest.json": JSON.stringify({ id: "tessarine", name: "Tessarine", version, minAppVersion: "1.4.0" }),
      "styles.css": `/* release ${version} */\n`,
    };
    const release = { version, files: {}, sha256: {} };
    for (const [name, body] of Object.entries(files)) {
      const address = `/files/${version}/${name}`;
      this.route(address, { status: 200, body });
      release.files[name] = this.base + address;
      release.sha256[name] = createHash("sha256").update(body).digest("hex");
    }
    this.route("/api/plugin-release", { status: 200, body: JSON.stringify(release) });
    return files;
  }

  async stop() {
    this.https.closeAllConnections?.();
    await new Promise((resolve) => this.https.close(resolve));
    await fs.rm(this.folder, { recursive: true, force: true });
  }
}
