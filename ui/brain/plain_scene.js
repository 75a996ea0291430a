// The frame-rate benchmark's yardstick, never carried by the engine: the
// same graph drawn the common way, one mesh per node and one line per link,
// each its own draw call.
import * as THREE from "three";

export function createDrawing() {
  const object = new THREE.Group();
  const sphere = new THREE.IcosahedronGeometry(1, 1);
  const materials = new Map();

  function material(hex) {
    if (!materials.has(hex)) materials.set(hex, new THREE.MeshLambertMaterial({ color: hex }));
    return materials.get(hex);
  }

  return {
    object,
    build(model, shown) {
      for (const child of [...object.children]) {
        object.remove(child);
        if (child.isLine) child.geometry.dispose();
      }
      for (let at = 0; at < model.nodes.length; at += 1) {
        if (!shown[at]) continue;
        const mesh = new THREE.Mesh(sphere, material(model.colours[at]));
        mesh.position.fromArray(model.positions, at * 3);
        mesh.scale.setScalar(model.radii[at]);
        object.add(mesh);
      }
      const lineMaterial = new THREE.LineBasicMaterial({ color: 0x8b5cf6, transparent: true, opacity: 0.38 });
      for (let e = 0; e < model.edges.length; e += 2) {
        const a = model.edges[e];
        const b = model.edges[e + 1];
        if (!shown[a] || !shown[b]) continue;
        const geometry = new THREE.BufferGeometry().setAttribute(
          "position",
          new THREE.BufferAttribute(
            Float32Array.from([...model.positions.subarray(a * 3, a * 3 + 3), ...model.positions.subarray(b * 3, b * 3 + 3)]),
            3,
          ),
        );
        object.add(new THREE.Line(geometry, lineMaterial));
      }
    },
    highlight() {},
  };
}
