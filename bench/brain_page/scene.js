// Frames per second of two scenes of the same graph, turning for eight
// seconds: "page" draws as the brain page does (one instanced draw call of
// camera-facing squares shaded as spheres with their glow, one line-segments
// draw call), "plain" as a plain three.js scene would (a sphere mesh per node,
// a line per link). The figure goes back to the serving script.
import * as THREE from "three";

const mode = new URLSearchParams(location.search).get("mode");
const doc = await (await fetch("graph.json")).json();
const renderer = new THREE.WebGLRenderer({ antialias: false });
renderer.setSize(1100, 760);
document.body.append(renderer.domElement);
const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(55, 1100 / 760, 0.5, 100000);
const index = new Map(doc.nodes.map((node, i) => [node.id, i]));
const colour = new THREE.Color();
let far = 1;
for (const node of doc.nodes) far = Math.max(far, Math.hypot(node.x, node.y, node.z));

if (mode === "page") {
  const material = new THREE.ShaderMaterial({
    transparent: true,
    vertexShader: `varying vec2 vAt; varying vec3 vColour;
      void main() {
        vec4 centre = modelViewMatrix * instanceMatrix * vec4(0.0, 0.0, 0.0, 1.0);
        float radius = length(instanceMatrix[0].xyz);
        vAt = position.xy * 1.8; vColour = instanceColor;
        gl_Position = projectionMatrix * (centre + vec4(position.xy * radius * 1.8, 0.0, 0.0));
      }`,
    fragmentShader: `varying vec2 vAt; varying vec3 vColour;
      void main() {
        float r = length(vAt);
        if (r <= 1.0) {
          float z = sqrt(1.0 - r * r);
          gl_FragColor = vec4(vColour * (0.45 + 0.55 * z) + vec3(0.22) * pow(z, 12.0), 1.0);
          return;
        }
        float glow = 1.0 - (r - 1.0) / 0.8;
        if (glow <= 0.02) discard;
        gl_FragColor = vec4(vColour, glow * glow * 0.38);
      }`,
  });
  const nodes = new THREE.InstancedMesh(new THREE.PlaneGeometry(2, 2), material, doc.nodes.length);
  const matrix = new THREE.Matrix4();
  doc.nodes.forEach((node, i) => {
    nodes.setMatrixAt(i, matrix.makeScale(3, 3, 3).setPosition(node.x, node.y, node.z));
    nodes.setColorAt(i, colour.setHSL((i % 12) / 12, 0.7, 0.6));
  });
  nodes.frustumCulled = false;
  nodes.renderOrder = 1;
  const positions = new Float32Array(doc.edges.length * 6);
  doc.edges.forEach(([a, b], e) => {
    const p = doc.nodes[index.get(a)];
    const q = doc.nodes[index.get(b)];
    positions.set([p.x, p.y, p.z, q.x, q.y, q.z], e * 6);
  });
  const lines = new THREE.BufferGeometry();
  lines.setAttribute("position", new THREE.BufferAttribute(positions, 3));
  scene.add(new THREE.LineSegments(lines, new THREE.LineBasicMaterial({ color: 0x667788, transparent: true, opacity: 0.5 })), nodes);
} else {
  const sphere = new THREE.SphereGeometry(1, 16, 12);
  doc.nodes.forEach((node, i) => {
    const mesh = new THREE.Mesh(sphere, new THREE.MeshBasicMaterial({ color: colour.setHSL((i % 12) / 12, 0.7, 0.6) }));
    mesh.position.set(node.x, node.y, node.z);
    mesh.scale.setScalar(3);
    scene.add(mesh);
  });
  for (const [a, b] of doc.edges) {
    const p = doc.nodes[index.get(a)];
    const q = doc.nodes[index.get(b)];
    const line = new THREE.BufferGeometry().setFromPoints([new THREE.Vector3(p.x, p.y, p.z), new THREE.Vector3(q.x, q.y, q.z)]);
    scene.add(new THREE.Line(line, new THREE.LineBasicMaterial({ color: 0x667788, transparent: true, opacity: 0.5 })));
  }
}

let frames = 0;
const start = performance.now();
function frame(now) {
  const t = (now - start) / 4000;
  camera.position.set(Math.sin(t) * far * 1.6, far * 0.3, Math.cos(t) * far * 1.6);
  camera.lookAt(0, 0, 0);
  renderer.render(scene, camera);
  frames++;
  if (now - start < 8000) requestAnimationFrame(frame);
  else fetch(`result?mode=${mode}&fps=${(frames / ((now - start) / 1000)).toFixed(2)}`);
}
requestAnimationFrame(frame);
