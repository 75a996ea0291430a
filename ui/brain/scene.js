// The graph as three draw calls, whatever its size: every node in one
// instanced mesh, every link in one line-segments object, and every node's
// glow in one set of additive points. A node is a camera-facing square
// shaded as a sphere in its fragment shader (an impostor): four vertices
// instead of a sphere's hundreds, which is what keeps 5,000 of them turning
// smoothly even on a software renderer.
import * as THREE from "three";

const DIMMED = 0.22;
// Links are drawn at this share of their nodes' colour, less where there are
// many of them, so that a dense vault's nodes still stand out.
const EDGE_FADE = 0.3;
const edgeFade = (links) => EDGE_FADE * Math.min(1, Math.sqrt(2000 / Math.max(links, 1)));
const GLOW_SIZE = 3.2; // the halo's diameter in node radii
// Deadlines glow warm, overdue ones red, whatever the node's own colour.
const DUE_GLOW = 0xff9a1f;
const OVERDUE_GLOW = 0xff2a2a;

// three declares instanceMatrix and instanceColor for instanced meshes.
const NODE_VERTEX = `
  varying vec2 vCorner;
  varying vec3 vColour;
  void main() {
    vCorner = position.xy;
    vColour = instanceColor;
    float radius = length(instanceMatrix[0].xyz);
    vec4 centre = modelViewMatrix * vec4(instanceMatrix[3].xyz, 1.0);
    centre.xy += position.xy * radius;
    gl_Position = projectionMatrix * centre;
  }
`;

// Lit from the upper left and the front, with a shine and a bright rim.
const NODE_FRAGMENT = `
  varying vec2 vCorner;
  varying vec3 vColour;
  void main() {
    float d2 = dot(vCorner, vCorner);
    if (d2 > 1.0) discard;
    vec3 normal = vec3(vCorner, sqrt(1.0 - d2));
    float facing = max(dot(normal, normalize(vec3(-0.35, 0.5, 0.8))), 0.0);
    // Powers by multiplying: pow() costs a software renderer far more.
    float edge = 1.0 - normal.z;
    float rim = edge * edge * 0.5;
    float f2 = facing * facing;
    float f8 = f2 * f2 * f2 * f2;
    float shine = f8 * f8 * f8 * 0.45;
    gl_FragColor = vec4(vColour * (0.6 + 0.7 * facing + rim) + vec3(shine), 1.0);
    #include <colorspace_fragment>
  }
`;

// A link's colour arrives already encoded for the screen (see paint), so
// its pixels skip the per-pixel encoding that three's materials do: that
// encoding (a pow() per channel) cost a software renderer a fifth to a
// quarter of the links' drawing time. The colour between two differently
// coloured ends is mixed in screen values, a shade darker midway than
// mixing light would be.
const EDGE_VERTEX = `
  attribute vec3 tint;
  varying vec3 vTint;
  void main() {
    vTint = tint;
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
  }
`;

const EDGE_FRAGMENT = `
  varying vec3 vTint;
  void main() {
    gl_FragColor = vec4(vTint, 1.0);
  }
`;

const GLOW_VERTEX = `
  attribute float size;
  attribute vec3 tint;
  varying vec3 vTint;
  uniform float scale;
  void main() {
    vTint = tint;
    vec4 place = modelViewMatrix * vec4(position, 1.0);
    gl_PointSize = size * scale / -place.z;
    gl_Position = projectionMatrix * place;
  }
`;

// A soft ring from the node's rim outward, fading to nothing; the node's own
// disc is left alone so the halo never washes its colour out.
const GLOW_FRAGMENT = `
  varying vec3 vTint;
  uniform float core;
  void main() {
    float r = length(gl_PointCoord - vec2(0.5)) * 2.0;
    if (r > 1.0 || r < core) discard;
    float fade = 1.0 - (r - core) / (1.0 - core);
    gl_FragColor = vec4(vTint * fade * fade * 0.7, 1.0);
    #include <colorspace_fragment>
  }
`;

function grow(attribute, count, itemSize, ArrayType = Float32Array) {
  if (attribute && attribute.array.length >= count * itemSize) return attribute;
  const made = new THREE.BufferAttribute(new ArrayType(Math.max(count, 1) * itemSize), itemSize);
  made.setUsage(THREE.DynamicDrawUsage);
  return made;
}

export function createDrawing() {
  const object = new THREE.Group();
  const square = new THREE.PlaneGeometry(2, 2);
  const nodeMaterial = new THREE.ShaderMaterial({ vertexShader: NODE_VERTEX, fragmentShader: NODE_FRAGMENT });
  let nodes = null;
  let capacity = 0;

  const edgeGeometry = new THREE.BufferGeometry();
  // Opaque lines in colours already faded toward the background: no
  // blending to pay for on each of their pixels. They are drawn after the
  // nodes (whose material is older), so their pixels behind a node are
  // skipped by the depth test: measurably faster than drawing links first.
  const edgeMaterial = new THREE.ShaderMaterial({ vertexShader: EDGE_VERTEX, fragmentShader: EDGE_FRAGMENT });
  const edges = new THREE.LineSegments(edgeGeometry, edgeMaterial);
  edges.frustumCulled = false;
  object.add(edges);

  const glowGeometry = new THREE.BufferGeometry();
  const glowMaterial = new THREE.ShaderMaterial({
    uniforms: { scale: { value: 600 }, core: { value: 2 / GLOW_SIZE } },
    vertexShader: GLOW_VERTEX,
    fragmentShader: GLOW_FRAGMENT,
    blending: THREE.AdditiveBlending,
    depthWrite: false,
    transparent: true,
  });
  const glow = new THREE.Points(glowGeometry, glowMaterial);
  glow.frustumCulled = false;
  glow.renderOrder = 1;
  object.add(glow);

  // Instance slot -> node index, for the nodes on screen.
  let slots = new Uint32Array(0);
  const matrix = new THREE.Matrix4();
  const colour = new THREE.Color();

  function nodeColour(model, at, factor) {
    return colour.setHex(model.colours[at]).multiplyScalar(factor);
  }

  // `look`: { focus: the node whose links light up or -1, dim: 1 per node
  // to dim (or null for none), due: per node 0, a due soon strength, or
  // minus an overdue one (or null) }.
  function paint(model, shown, look) {
    const { focus = -1, dim = null, due = null } = look ?? {};
    const factor = (at) => (dim && dim[at] ? DIMMED : 1);
    const tint = glowGeometry.attributes.tint;
    const size = glowGeometry.attributes.size;
    for (let slot = 0; slot < nodes.count; slot += 1) {
      const at = slots[slot];
      nodes.setColorAt(slot, nodeColour(model, at, factor(at)));
      const deadline = due ? due[at] : 0;
      if (deadline === 0) {
        tint.setXYZ(slot, colour.r, colour.g, colour.b);
        size.setX(slot, model.radii[at] * GLOW_SIZE);
        continue;
      }
      const strength = Math.abs(deadline);
      colour.setHex(deadline < 0 ? OVERDUE_GLOW : DUE_GLOW).multiplyScalar(factor(at) * (0.7 + 1.1 * strength));
      tint.setXYZ(slot, colour.r, colour.g, colour.b);
      size.setX(slot, model.radii[at] * GLOW_SIZE * (1.3 + 0.9 * strength));
    }
    nodes.instanceColor.needsUpdate = true;
    tint.needsUpdate = true;
    size.needsUpdate = true;

    const tints = edgeGeometry.attributes.tint;
    const fade = edgeFade(model.edges.length / 2);
    let segment = 0;
    for (let e = 0; e < model.edges.length; e += 2) {
      const a = model.edges[e];
      const b = model.edges[e + 1];
      if (!shown[a] || !shown[b]) continue;
      // Links inside the bright part keep their colour, the focus's own
      // light up, the rest fade.
      let lit = fade;
      if (dim && (dim[a] || dim[b])) lit = fade * DIMMED * 0.6;
      else if (focus >= 0) lit = a === focus || b === focus ? fade * 1.6 : dim ? fade : fade * DIMMED * 0.6;
      nodeColour(model, a, lit).convertLinearToSRGB();
      tints.setXYZ(segment * 2, colour.r, colour.g, colour.b);
      nodeColour(model, b, lit).convertLinearToSRGB();
      tints.setXYZ(segment * 2 + 1, colour.r, colour.g, colour.b);
      segment += 1;
    }
    tints.needsUpdate = true;
  }

  // What the glow of a node is now, for the tests: its tint and size.
  function glowOf(node) {
    const slot = slots.indexOf(node);
    if (slot < 0) return null;
    const tint = glowGeometry.attributes.tint;
    return { tint: [tint.getX(slot), tint.getY(slot), tint.getZ(slot)], size: glowGeometry.attributes.size.getX(slot) };
  }

  return {
    object,
    build(model, shown, look) {
      let count = 0;
      for (let at = 0; at < shown.length; at += 1) count += shown[at];
      if (!nodes || count > capacity) {
        if (nodes) {
          object.remove(nodes);
          nodes.dispose();
        }
        capacity = Math.max(count, 64);
        nodes = new THREE.InstancedMesh(square, nodeMaterial, capacity);
        nodes.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
        nodes.setColorAt(0, colour.setHex(0xffffff));
        nodes.frustumCulled = false;
        object.add(nodes);
      }
      slots = new Uint32Array(count);
      const place = grow(glowGeometry.attributes.position, count, 3);
      const size = grow(glowGeometry.attributes.size, count, 1);
      const tint = grow(glowGeometry.attributes.tint, count, 3);
      let slot = 0;
      for (let at = 0; at < shown.length; at += 1) {
        if (!shown[at]) continue;
        slots[slot] = at;
        const r = model.radii[at];
        const [x, y, z] = [model.positions[at * 3], model.positions[at * 3 + 1], model.positions[at * 3 + 2]];
        matrix.makeScale(r, r, r).setPosition(x, y, z);
        nodes.setMatrixAt(slot, matrix);
        place.setXYZ(slot, x, y, z);
        slot += 1;
      }
      nodes.count = count;
      nodes.instanceMatrix.needsUpdate = true;
      for (const [name, attribute] of [["position", place], ["size", size], ["tint", tint]]) {
        if (glowGeometry.attributes[name] !== attribute) glowGeometry.setAttribute(name, attribute);
        attribute.needsUpdate = true;
      }
      glowGeometry.setDrawRange(0, count);

      let segments = 0;
      for (let e = 0; e < model.edges.length; e += 2) {
        if (shown[model.edges[e]] && shown[model.edges[e + 1]]) segments += 1;
      }
      const ends = grow(edgeGeometry.attributes.position, segments * 2, 3);
      const tints = grow(edgeGeometry.attributes.tint, segments * 2, 3);
      let segment = 0;
      for (let e = 0; e < model.edges.length; e += 2) {
        const a = model.edges[e];
        const b = model.edges[e + 1];
        if (!shown[a] || !shown[b]) continue;
        ends.setXYZ(segment * 2, model.positions[a * 3], model.positions[a * 3 + 1], model.positions[a * 3 + 2]);
        ends.setXYZ(segment * 2 + 1, model.positions[b * 3], model.positions[b * 3 + 1], model.positions[b * 3 + 2]);
        segment += 1;
      }
      if (edgeGeometry.attributes.position !== ends) edgeGeometry.setAttribute("position", ends);
      if (edgeGeometry.attributes.tint !== tints) edgeGeometry.setAttribute("tint", tints);
      ends.needsUpdate = true;
      edgeGeometry.setDrawRange(0, segments * 2);

      paint(model, shown, look);
    },
    highlight(model, shown, look) {
      paint(model, shown, look);
    },
    glowOf,
    // How many pixels tall a unit is at unit distance, for the glow's size.
    setScale(pixels) {
      glowMaterial.uniforms.scale.value = pixels;
    },
  };
}
