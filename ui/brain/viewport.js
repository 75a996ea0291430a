// The camera, the mouse and the frame loop around a drawing of the graph:
// orbit and zoom, picking a node under the pointer, flying to a node, and
// drawing only when something moved. The drawing itself (how nodes and
// links become WebGL objects) is handed in.
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";

import { buildPickTree, pickAlong } from "./pick_tree.js";

const BACKGROUND = 0x07070b;
const FLIGHT_MS = 900;

// A drawing is { object: THREE.Object3D, build(model, shown, look),
// highlight(model, shown, look), setScale(pixels per unit at unit
// distance), and for the tests glowOf(node) }; `look` is how nodes are lit
// (see scene.js).
export function createViewport(canvas, gl, drawing) {
  const renderer = new THREE.WebGLRenderer({ canvas, context: gl, antialias: false });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.setClearColor(BACKGROUND, 1);

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(55, 1, 0.5, 20000);
  scene.add(new THREE.AmbientLight(0xffffff, 1.1));
  const light = new THREE.DirectionalLight(0xffffff, 1.6);
  light.position.set(0.4, 0.8, 1);
  camera.add(light);
  scene.add(camera);
  scene.add(drawing.object);

  const controls = new OrbitControls(camera, canvas);
  controls.enableDamping = true;
  controls.dampingFactor = 0.12;
  controls.rotateSpeed = 0.7;
  controls.zoomSpeed = 1.1;

  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)");
  let model = null;
  let shown = null;
  let look = null;
  let framed = false;
  let flight = null;
  let pending = false;
  let moved = false;
  // Built on the first pick after what is shown changed.
  let pickTree = null;
  const frameListeners = [];
  const restListeners = [];

  function resize() {
    const width = canvas.clientWidth || 1;
    const height = canvas.clientHeight || 1;
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    const unitPixels = renderer.getPixelRatio() * height / (2 * Math.tan(THREE.MathUtils.degToRad(camera.fov / 2)));
    drawing.setScale?.(unitPixels);
    requestRender();
  }

  function draw() {
    renderer.render(scene, camera);
    for (const listener of frameListeners) listener();
  }

  function tick(now) {
    pending = false;
    let moving = false;
    if (flight) {
      const t = Math.min(1, (now - flight.start) / flight.duration);
      const eased = t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
      controls.target.lerpVectors(flight.fromTarget, flight.toTarget, eased);
      camera.position.lerpVectors(flight.fromCamera, flight.toCamera, eased);
      if (t >= 1) flight = null;
      moving = true;
    }
    if (controls.update()) moving = true;
    draw();
    if (moving) {
      moved = true;
      requestRender();
    } else if (moved) {
      moved = false;
      for (const listener of restListeners) listener();
    }
  }

  function requestRender() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(tick);
  }

  controls.addEventListener("change", requestRender);
  new ResizeObserver(resize).observe(canvas);
  resize();

  // The graph in view, seen a little from above: its centre of mass, and a
  // radius that holds nine nodes in ten, so a few far-flung orphans don't
  // shrink the rest to a dot.
  function frameGraph() {
    const centre = new THREE.Vector3();
    const point = new THREE.Vector3();
    let count = 0;
    for (let at = 0; at < model.nodes.length; at += 1) {
      if (!shown[at]) continue;
      centre.add(point.fromArray(model.positions, at * 3));
      count += 1;
    }
    if (count === 0) return;
    centre.divideScalar(count);
    const reach = [];
    for (let at = 0; at < model.nodes.length; at += 1) {
      if (shown[at]) reach.push(point.fromArray(model.positions, at * 3).distanceTo(centre) + model.radii[at]);
    }
    reach.sort((a, b) => a - b);
    const radius = Math.max(reach[Math.floor((reach.length - 1) * 0.9)] * 1.1, 20);
    const distance = radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
    controls.target.copy(centre);
    camera.position.copy(centre).add(new THREE.Vector3(0, radius * 0.35, distance));
    camera.far = Math.max(2000, (distance + reach[reach.length - 1]) * 4);
    camera.updateProjectionMatrix();
    framed = true;
  }

  const projected = new THREE.Vector3();
  // Where a node is on the canvas, in CSS pixels from its top left corner.
  function project(at) {
    projected.fromArray(model.positions, at * 3).project(camera);
    return {
      x: (projected.x + 1) / 2 * canvas.clientWidth,
      y: (1 - projected.y) / 2 * canvas.clientHeight,
      inFront: projected.z > -1 && projected.z < 1,
    };
  }

  // The node drawn under a point of the canvas: the nearest of those whose
  // disc (with a few pixels of slack) holds the point.
  const pointer = new THREE.Vector2();
  const ray = new THREE.Raycaster();
  function pick(x, y) {
    if (!model) return -1;
    pickTree ??= buildPickTree(model.positions, model.radii, shown);
    pointer.set((x / canvas.clientWidth) * 2 - 1, 1 - (y / canvas.clientHeight) * 2);
    ray.setFromCamera(pointer, camera);
    const pixelsPerUnit = canvas.clientHeight / (2 * Math.tan(THREE.MathUtils.degToRad(camera.fov / 2)));
    return pickAlong(pickTree, ray.ray.origin.toArray(), ray.ray.direction.toArray(), pixelsPerUnit);
  }

  function flyTo(at) {
    const toTarget = new THREE.Vector3().fromArray(model.positions, at * 3);
    const away = new THREE.Vector3().subVectors(camera.position, controls.target);
    if (away.lengthSq() < 1e-6) away.set(0, 0, 1);
    const distance = Math.max(40, model.radii[at] * 14);
    const toCamera = toTarget.clone().add(away.normalize().multiplyScalar(distance));
    if (reducedMotion.matches) {
      flight = null;
      controls.target.copy(toTarget);
      camera.position.copy(toCamera);
    } else {
      flight = {
        start: performance.now(),
        duration: FLIGHT_MS,
        fromTarget: controls.target.clone(),
        toTarget,
        fromCamera: camera.position.clone(),
        toCamera,
      };
    }
    requestRender();
  }

  // One small step of a turn around the target, for the measurements.
  const up = new THREE.Vector3(0, 1, 0);
  function turn() {
    const offset = new THREE.Vector3().subVectors(camera.position, controls.target);
    offset.applyAxisAngle(up, 0.01);
    camera.position.copy(controls.target).add(offset);
    camera.lookAt(controls.target);
  }

  return {
    renderer,
    camera,
    controls,
    get model() {
      return model;
    },
    // A new model keeps the camera where the student left it; only the first
    // one frames the graph.
    show(nextModel, nextShown, nextLook = look) {
      model = nextModel;
      shown = nextShown;
      look = nextLook;
      pickTree = null;
      drawing.build(model, shown, look);
      if (!framed) frameGraph();
      requestRender();
    },
    highlight(nextLook) {
      look = nextLook;
      if (!model) return;
      drawing.highlight(model, shown, look);
      requestRender();
    },
    // Puts the camera where the student left it; the graph is then framed.
    place({ position, target }) {
      flight = null;
      camera.position.fromArray(position);
      controls.target.fromArray(target);
      camera.far = Math.max(camera.far, camera.position.distanceTo(controls.target) * 4);
      camera.updateProjectionMatrix();
      framed = true;
      requestRender();
    },
    // Called once the camera comes to rest after it moved.
    onRest(listener) {
      restListeners.push(listener);
    },
    glowOf: (at) => drawing.glowOf?.(at) ?? null,
    pick,
    project,
    flyTo,
    requestRender,
    onFrame(listener) {
      frameListeners.push(listener);
    },
    // Draws one frame now and counts the canvas's pixels that differ from the
    // background, read back before the frame is handed on.
    drawnPixels() {
      draw();
      const width = gl.drawingBufferWidth;
      const height = gl.drawingBufferHeight;
      const pixels = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      const [r, g, b] = [(BACKGROUND >> 16) & 255, (BACKGROUND >> 8) & 255, BACKGROUND & 255];
      let drawn = 0;
      for (let at = 0; at < pixels.length; at += 4) {
        if (Math.abs(pixels[at] - r) + Math.abs(pixels[at + 1] - g) + Math.abs(pixels[at + 2] - b) > 24) {
          drawn += 1;
        }
      }
      return { drawn, total: width * height };
    },
    // Turns the camera around its target, drawing every frame, for `ms`;
    // answers the frames per second the window showed and the draw calls of
    // the last frame.
    measureFrames(ms) {
      return new Promise((resolve) => {
        let frames = 0;
        let start = null;
        const step = (now) => {
          if (start === null) start = now;
          turn();
          draw();
          frames += 1;
          if (now - start < ms) {
            requestAnimationFrame(step);
          } else {
            resolve({ fps: ((frames - 1) * 1000) / (now - start), frames, calls: renderer.info.render.calls });
          }
        };
        requestAnimationFrame(step);
      });
    },
    // The drawing alone, without the window's compositing: turns and draws
    // back to back for `ms`, waiting for each frame to finish; answers the
    // frames drawn per second.
    measureDraws(ms) {
      const start = performance.now();
      let frames = 0;
      let now = start;
      while (now - start < ms) {
        turn();
        renderer.render(scene, camera);
        gl.finish();
        frames += 1;
        now = performance.now();
      }
      requestRender();
      return { fps: (frames * 1000) / (now - start), frames };
    },
  };
}
