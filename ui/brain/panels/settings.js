// The look the student leaves the window in, remembered: the switches, the
// groups, the labels, the depth and the camera, saved a moment after each
// change and given back when the window opens again.

const SAVE_AFTER_MS = 400;

// What is saved: the state's choices and the camera where it rests.
export function currentSettings(state, camera) {
  return { switches: state.switches, rules: state.rules, labels: state.labelMode, depth: state.depth, camera };
}

// view: the viewport, or null; save(settings) gives a promise.
export function mountSettings(state, { view, save }) {
  let timer = 0;
  let lastSaved = null;
  let restoring = true;

  const camera = () =>
    view && {
      position: view.camera.position.toArray(),
      target: view.controls.target.toArray(),
    };

  function saveSoon() {
    if (restoring) return;
    clearTimeout(timer);
    timer = setTimeout(() => {
      const settings = currentSettings(state, camera());
      save(settings).then(
        () => (lastSaved = settings),
        (sentence) => state.tell(String(sentence)),
      );
    }, SAVE_AFTER_MS);
  }
  state.on("remember", saveSoon);
  view?.onRest(saveSoon);

  return {
    // The saved look, as view_settings.js reads it, before the first graph.
    restore(settings) {
      state.setSwitches(settings.switches);
      state.setRules(settings.rules);
      state.setLabelMode(settings.labels);
      state.setDepth(settings.depth);
      if (settings.camera) view?.place(settings.camera);
    },
    // From the first graph on, changes are saved.
    restored() {
      restoring = false;
    },
    lastSaved: () => lastSaved,
  };
}
