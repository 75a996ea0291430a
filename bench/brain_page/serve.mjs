// Serves the benchmark's folder on 127.0.0.1 and prints each scene's figure.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const [folder, port] = process.argv.slice(2);
const types = { ".html": "text/html", ".js": "text/javascript", ".json": "application/json" };
http
  .createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/result") {
      console.log(`${url.searchParams.get("mode")} ${url.searchParams.get("fps")}`);
      response.end();
      return;
    }
    const file = path.join(folder, path.basename(url.pathname));
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
      response.end(data);
    });
  })
  .listen(Number(port), "127.0.0.1");
