// Cerebrine's page: the vault as a 3D graph. The backend scans, resolves and
// lays out the vault; this page only draws it: every node in one instanced
// draw call, every link in one line-segments draw call, so that thousands of
// notes turn smoothly. A node is a camera-facing square whose shader paints a
// lit sphere and its soft glow: four vertices a node rather than hundreds,
// which is what counts where WebGL is rendered in software.
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { invoke, listen } from "../bridge.js";

const PALETTE = [
  0x8ab4ff, 0xffb86b, 0x7ee0a1, 0xff7eb6, 0xc9a0ff, 0x6fe3e3,
  0xf5e17a, 0xff8f7e, 0xa0d86f, 0x7ea6ff, 0xe0a0d8, 0xb8c4d6,
];
const GHOST_COLOUR = 0x596070;
const ATTACHMENT_COLOUR = 0x9aa0ae;
const MAX_LABELS = 40;
const FLIGHT_MS = 900;

const dom = {
  scene: document.getElementById("scene"),
  search: document.getElementById("search"),
  names: document.getElementById("names"),
  ghosts: document.getElementById("show-ghosts"),
  attachments: document.getElementById("show-attachments"),
  orphans: document.getElementById("show-orphans"),
  legend: document.getElementById("legend"),
  labels: document.getElementById("labels"),
  message: document.getElementById("message"),
  status: document.getElementById("status"),
};

const view = {
  renderer: null,
  scene: new THREE.Scene(),
  camera: null,
  controls: null,
  nodes: null, // THREE.InstancedMesh
  edges: null, // THREE.LineSegments
  dirty: true,
  flight: null,
};

// The graph as the backend gave it, with what drawing needs beside it.
let graph = null;

function plural(count, one, many) {
  return `${count.toLocaleString("en-US")} ${count === 1 ? one : many}`;
}

function showMessage(sentence) {
  dom.message.textContent = sentence;
  dom.message.hidden = false;
}

function hasWebGL2() {
  try {
    return !!document.createElement("canvas").getContext("webgl2");
  } catch {
    return false;
  }
}

// --- The graph -------------------------------------------------------------

function prepare(doc) {
  const nodes = doc.nodes;
  const indexOf = new Map(nodes.map((node, i) => [node.id, i]));
  const neighbours = nodes.map(() => []);
  const edges = [];
  for (const [source, target] of doc.edges) {
    const a = indexOf.get(source);
    const b = indexOf.get(target);
    if (a === undefined || b === undefined) continue;
    edges.push(a, b);
    neighbours[a].push(b);
    neighbours[b].push(a);
  }
  // Colours by top-level folder, the busiest folder first.
  const folderCounts = new Map();
  for (const node of nodes) {
    if (node.kind !== "note") continue;
    const top = node.folder.split("/")[0];
    folderCounts.set(top, (folderCounts.get(top) ?? 0) + 1);
  }
  const folders = [...folderCounts.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  const folderColour = new Map(folders.map(([name], i) => [name, PALETTE[i % PALETTE.length]]));
  const colours = nodes.map((node) => {
    if (node.kind === "ghost") return GHOST_COLOUR;
    if (node.kind === "attachment") return ATTACHMENT_COLOUR;
    return folderColour.get(node.folder.split("/")[0]);
  });
  return { doc, nodes, indexOf, neighbours, edges, folders, folderColour, colours };
}

function isShown(i) {
  const node = graph.nodes[i];
  if (node.kind === "ghost" && !dom.ghosts.checked) return false;
  if (node.kind === "attachment" && !dom.attachments.checked) return false;
  if (graph.neighbours[i].length === 0 && !dom.orphans.checked) return false;
  return true;
}

function radiusOf(i) {
  return 2.4 + Math.sqrt(graph.neighbours[i].length) * 1.3;
}

// --- Drawing ---------------------------------------------------------------

// Each node's square reaches HALO times its sphere's radius; the sphere's
// rim sits at 1.0 in the fragment shader, the glow fades out beyond it.
const HALO = 1.8;
const nodeVertex = `
  varying vec2 vAt;
  varying vec3 vColour;
  void main() {
    vec4 centre = modelViewMatrix * instanceMatrix * vec4(0.0, 0.0, 0.0, 1.0);
    float radius = length(instanceMatrix[0].xyz);
    vAt = position.xy * ${HALO.toFixed(2)};
    vColour = instanceColor;
    gl_Position = projectionMatrix * (centre + vec4(position.xy * radius * ${HALO.toFixed(2)}, 0.0, 0.0));
  }`;
const nodeFragment = `
  varying vec2 vAt;
  varying vec3 vColour;
  void main() {
    float r = length(vAt);
    if (r <= 1.0) {
      float z = sqrt(1.0 - r * r);
      gl_FragColor = vec4(vColour * (0.45 + 0.55 * z) + vec3(0.22) * pow(z, 12.0), 1.0);
      return;
    }
    float glow = 1.0 - (r - 1.0) / ${(HALO - 1).toFixed(2)};
    if (glow <= 0.02) discard;
    gl_FragColor = vec4(vColour, glow * glow * 0.38);
  }`;

function dispose(object) {
  if (!object) return;
  view.scene.remove(object);
  object.geometry.dispose();
  object.material.dispose();
}

function build() {
  dispose(view.nodes);
  dispose(view.edges);
  const count = graph.nodes.length;
  const shown = graph.nodes.map((_, i) => isShown(i));
  graph.shown = shown;

  const material = new THREE.ShaderMaterial({
    vertexShader: nodeVertex,
    fragmentShader: nodeFragment,
    transparent: true, // the glow blends; the sphere itself is opaque and writes depth
  });
  const nodes = new THREE.InstancedMesh(new THREE.PlaneGeometry(2, 2), material, Math.max(count, 1));
  nodes.count = count;
  nodes.frustumCulled = false; // the squares turn in the shader: three can't bound them
  nodes.renderOrder = 1; // over the links, so that a link ends in its node's glow
  const matrix = new THREE.Matrix4();
  const colour = new THREE.Color();
  graph.nodes.forEach((node, i) => {
    const r = shown[i] ? radiusOf(i) : 0;
    matrix.makeScale(r, r, r).setPosition(node.x, node.y, node.z);
    nodes.setMatrixAt(i, matrix);
    nodes.setColorAt(i, colour.setHex(graph.colours[i]));
  });
  nodes.instanceMatrix.needsUpdate = true;
  if (nodes.instanceColor) nodes.instanceColor.needsUpdate = true;

  const edgeCount = graph.edges.length / 2;
  const positions = new Float32Array(edgeCount * 6);
  const colours = new Float32Array(edgeCount * 6);
  let used = 0;
  for (let e = 0; e < edgeCount; e++) {
    const a = graph.edges[2 * e];
    const b = graph.edges[2 * e + 1];
    if (!shown[a] || !shown[b]) continue;
    for (const [k, i] of [[0, a], [1, b]]) {
      const node = graph.nodes[i];
      positions.set([node.x, node.y, node.z], used * 6 + k * 3);
      colour.setHex(graph.colours[i]).multiplyScalar(0.55);
      colours.set([colour.r, colour.g, colour.b], used * 6 + k * 3);
    }
    used++;
  }
  const edgeGeometry = new THREE.BufferGeometry();
  edgeGeometry.setAttribute("position", new THREE.BufferAttribute(positions.subarray(0, used * 6), 3));
  edgeGeometry.setAttribute("color", new THREE.BufferAttribute(colours.subarray(0, used * 6), 3));
  const edges = new THREE.LineSegments(
    edgeGeometry,
    new THREE.LineBasicMaterial({ vertexColors: true, transparent: true, opacity: 0.35, depthWrite: false }),
  );

  view.nodes = nodes;
  view.edges = edges;
  view.scene.add(edges, nodes);
  view.dirty = true;
}

// Frames most of the graph: a few far-flung orphans must not shrink the rest.
function fitCamera() {
  const distances = graph.nodes.map((node) => Math.hypot(node.x, node.y, node.z)).sort((a, b) => a - b);
  const most = Math.max(20, distances[Math.floor(distances.length * 0.9)] ?? 0);
  const far = Math.max(most, distances[distances.length - 1] ?? 0);
  view.camera.position.set(0, most * 0.4, most * 3.2);
  view.controls.target.set(0, 0, 0);
  view.camera.far = far * 20;
  view.camera.updateProjectionMatrix();
  view.controls.update();
}

function showStatus() {
  const doc = graph.doc;
  dom.status.textContent = `${plural(doc.notes, "note", "notes")}, ${plural(doc.links, "link", "links")}, ${doc.ghosts.toLocaleString("en-US")} unresolved`;
}

function showLegend() {
  dom.legend.replaceChildren();
  const item = (name, hex) => {
    const li = document.createElement("li");
    const dot = document.createElement("i");
    dot.style.background = `#${hex.toString(16).padStart(6, "0")}`;
    li.append(dot, name);
    dom.legend.append(li);
  };
  for (const [folder] of graph.folders) item(folder === "" ? "Vault root" : folder, graph.folderColour.get(folder));
  if (graph.doc.attachments > 0) item("Attachments", ATTACHMENT_COLOUR);
  if (graph.doc.ghosts > 0) item("Unresolved", GHOST_COLOUR);
}

function fillSearchNames() {
  const options = graph.nodes
    .filter((node) => node.kind === "note")
    .slice(0, 5000)
    .map((node) => {
      const option = document.createElement("option");
      option.value = node.name;
      return option;
    });
  dom.names.replaceChildren(...options);
}

// --- Hover, labels, search, click -------------------------------------------

const pointer = { x: 0, y: 0, inside: false, down: null, moved: false };
let hovered = -1;
let labelled = []; // [node index, span]

// The node under the pointer, found on screen: each shown node's centre and
// radius projected, the nearest to the camera among those that hold the
// pointer. The squares turn in the shader, so three's ray test can't see them.
function pick() {
  if (!view.nodes || !pointer.inside) return -1;
  const rect = view.renderer.domElement.getBoundingClientRect();
  const x = pointer.x - rect.left;
  const y = pointer.y - rect.top;
  const focal = rect.height / 2 / Math.tan(THREE.MathUtils.degToRad(view.camera.fov / 2));
  const at = new THREE.Vector3();
  let best = -1;
  let bestDepth = Infinity;
  graph.nodes.forEach((node, i) => {
    if (!graph.shown[i]) return;
    at.set(node.x, node.y, node.z).applyMatrix4(view.camera.matrixWorldInverse);
    const depth = -at.z;
    if (depth <= view.camera.near || depth >= bestDepth) return;
    at.applyMatrix4(view.camera.projectionMatrix);
    const sx = ((at.x + 1) / 2) * rect.width;
    const sy = ((1 - at.y) / 2) * rect.height;
    const reach = Math.max(4, (radiusOf(i) * focal) / depth);
    if ((sx - x) ** 2 + (sy - y) ** 2 <= reach * reach) {
      best = i;
      bestDepth = depth;
    }
  });
  return best;
}

function setHovered(i) {
  if (i === hovered) return;
  hovered = i;
  view.renderer.domElement.classList.toggle("pointing", i >= 0 && graph.nodes[i].kind !== "ghost");
  dom.labels.replaceChildren();
  labelled = [];
  if (i < 0) return;
  const around = [i, ...graph.neighbours[i].filter((n) => graph.shown[n])].slice(0, MAX_LABELS);
  for (const n of new Set(around)) {
    const span = document.createElement("span");
    span.textContent = graph.nodes[n].name;
    if (n === i) span.className = "main";
    dom.labels.append(span);
    labelled.push([n, span]);
  }
  view.dirty = true;
}

function placeLabels() {
  const rect = view.renderer.domElement.getBoundingClientRect();
  const at = new THREE.Vector3();
  for (const [n, span] of labelled) {
    const node = graph.nodes[n];
    at.set(node.x, node.y, node.z).project(view.camera);
    const hidden = at.z > 1;
    span.hidden = hidden;
    if (hidden) continue;
    span.style.left = `${rect.left + ((at.x + 1) / 2) * rect.width}px`;
    span.style.top = `${rect.top + ((1 - at.y) / 2) * rect.height}px`;
  }
}

function findNote(text) {
  const wanted = text.trim().toLowerCase();
  if (!wanted || !graph) return -1;
  const order = [
    (node) => node.name.toLowerCase() === wanted,
    (node) => node.id.toLowerCase() === wanted,
    (node) => node.name.toLowerCase().startsWith(wanted),
    (node) => node.id.toLowerCase().includes(wanted),
  ];
  for (const test of order) {
    const i = graph.nodes.findIndex((node, k) => graph.shown[k] && test(node));
    if (i >= 0) return i;
  }
  return -1;
}

function flyTo(i) {
  const node = graph.nodes[i];
  const target = new THREE.Vector3(node.x, node.y, node.z);
  const away = view.camera.position.clone().sub(view.controls.target).normalize();
  const distance = 40 + radiusOf(i) * 12;
  view.flight = {
    start: performance.now(),
    fromTarget: view.controls.target.clone(),
    fromCamera: view.camera.position.clone(),
    toTarget: target,
    toCamera: target.clone().add(away.multiplyScalar(distance)),
    node: i,
  };
  setHovered(i);
}

function stepFlight(now) {
  const flight = view.flight;
  if (!flight) return;
  const t = Math.min(1, (now - flight.start) / FLIGHT_MS);
  const ease = t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
  view.controls.target.lerpVectors(flight.fromTarget, flight.toTarget, ease);
  view.camera.position.lerpVectors(flight.fromCamera, flight.toCamera, ease);
  view.dirty = true;
  if (t === 1) {
    view.flight = null;
    document.body.dataset.focus = graph.nodes[flight.node].id;
  }
}

async function openNode(i) {
  const node = graph.nodes[i];
  if (node.kind === "ghost") return;
  try {
    await invoke("open_note", { path: node.id });
  } catch (sentence) {
    dom.status.textContent = String(sentence);
  }
}

// --- Start ---------------------------------------------------------------------

async function load(keepCamera) {
  let doc;
  try {
    doc = await invoke("graph");
  } catch (sentence) {
    showMessage(String(sentence));
    dom.status.textContent = "";
    return;
  }
  graph = prepare(doc);
  dom.message.hidden = true;
  hovered = -1;
  setHovered(-1);
  build();
  if (!keepCamera) fitCamera();
  showStatus();
  showLegend();
  fillSearchNames();
  if (doc.nodes.length === 0) showMessage("This vault has no notes yet.");
  document.body.dataset.nodes = String(doc.nodes.length);
}

function frame(now) {
  stepFlight(now);
  if (view.controls.update()) view.dirty = true;
  if (view.dirty) {
    view.renderer.render(view.scene, view.camera);
    if (graph) placeLabels();
    view.dirty = false;
    if (graph) document.body.dataset.drawn = "yes";
  }
  requestAnimationFrame(frame);
}

function resize() {
  const width = dom.scene.clientWidth || window.innerWidth;
  const height = dom.scene.clientHeight || window.innerHeight;
  view.renderer.setSize(width, height);
  view.camera.aspect = width / height;
  view.camera.updateProjectionMatrix();
  view.dirty = true;
}

function start() {
  if (!hasWebGL2()) {
    showMessage("This window can't draw the 3D view: WebGL 2 isn't available here.");
    dom.status.textContent = "";
    return;
  }
  // No multisampling: under software rendering it costs more than the
  // whole scene, and the round shapes are drawn smooth by the shader.
  view.renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
  view.renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2));
  view.renderer.setClearColor(0x0d0f14);
  dom.scene.append(view.renderer.domElement);
  view.camera = new THREE.PerspectiveCamera(55, 1, 0.5, 10000);
  view.controls = new OrbitControls(view.camera, view.renderer.domElement);
  view.controls.enableDamping = true;
  view.controls.dampingFactor = 0.12;
  resize();
  window.addEventListener("resize", resize);

  const canvas = view.renderer.domElement;
  canvas.addEventListener("pointermove", (event) => {
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    pointer.inside = true;
    if (pointer.down && Math.hypot(event.clientX - pointer.down.x, event.clientY - pointer.down.y) > 4) pointer.moved = true;
    if (!pointer.down) setHovered(pick());
  });
  canvas.addEventListener("pointerleave", () => {
    pointer.inside = false;
    setHovered(-1);
  });
  canvas.addEventListener("pointerdown", (event) => {
    pointer.down = { x: event.clientX, y: event.clientY };
    pointer.moved = false;
  });
  canvas.addEventListener("pointerup", () => {
    const click = pointer.down && !pointer.moved;
    pointer.down = null;
    if (!click) return;
    const i = pick();
    if (i >= 0) openNode(i);
  });

  dom.search.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    const i = findNote(dom.search.value);
    if (i >= 0) flyTo(i);
    else dom.status.textContent = `No note called “${dom.search.value.trim()}” is shown.`;
  });
  dom.search.addEventListener("change", () => {
    const i = findNote(dom.search.value);
    if (i >= 0) flyTo(i);
  });
  for (const box of [dom.ghosts, dom.attachments, dom.orphans]) {
    box.addEventListener("change", () => {
      if (!graph) return;
      setHovered(-1);
      build();
    });
  }

  // The vault changed on disk: the same camera, the new graph.
  listen("graph-changed", () => load(true));
  load(false);
  requestAnimationFrame(frame);
}

start();
