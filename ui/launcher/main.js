// The launcher's page: start-up, the vault choice, the install with its
// progress bar, the done screen and the Canvas sync settings. Everything
// beyond drawing goes through ./bridge.js.
import { invoke, listen, pickFolder } from "./bridge.js";

const SCREENS = ["loading", "vault", "install", "done", "canvas"];
const STEP_TEXT = {
  vault: "Step 1 of 2 · Choose a vault",
  install: "Step 2 of 2 · Install",
};
const FOCUS_TARGET = { vault: "install", done: "brain", canvas: "canvas-url" };

const FALLBACK_ERROR = "Something went wrong. Try again.";
const NOTE_REGISTERED =
  "Open Cerebrine to see your notes as a 3D brain. For the study tools inside Obsidian, turn on community plugins in Obsidian's settings once.";
const NOTE_UNREGISTERED =
  "Obsidian hasn't opened this folder yet. Launch Obsidian, choose Open folder as vault and pick this folder, then turn on community plugins.";

const page = {
  snapshot: {},
  vaults: [],
  selected: null,
};

const byId = (id) => document.getElementById(id);
const vaultOfButton = new WeakMap();
const isFilled = (text) => typeof text === "string" && text !== "";

function showScreen(name) {
  for (const screen of SCREENS) byId(`screen-${screen}`).hidden = screen !== name;
  byId("step").textContent = STEP_TEXT[name] ?? "";
  const target = FOCUS_TARGET[name];
  if (target) byId(target).focus();
}

function setMessage(id, text) {
  const element = byId(id);
  const shown = text ?? "";
  element.textContent = shown;
  element.hidden = shown === "";
}

function errorText(failure) {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return FALLBACK_ERROR;
}

function setStatus(id, text) {
  byId(id).textContent = text;
}

// Disables a button for the length of its call. A disabled button drops
// keyboard focus, so it gets it back if nothing else took it meanwhile.
async function whileBusy(button, work) {
  const hadFocus = document.activeElement === button;
  button.disabled = true;
  try {
    await work();
  } finally {
    button.disabled = false;
    const focusLost = document.activeElement === null || document.activeElement === document.body;
    if (hadFocus && focusLost && !button.closest("[hidden]")) button.focus();
  }
}

async function start() {
  const state = invoke("get_state", {});
  // Asked for beside the state, so the first screen's answers come back in
  // one exchange; shown only if the state leads to the vault screen.
  const vaults = askForVaults();
  try {
    page.snapshot = (await state) ?? {};
  } catch (failure) {
    document.querySelector("#screen-loading p").textContent = errorText(failure);
    return;
  }
  const { vaultPath, vaultName } = page.snapshot;
  if (isFilled(vaultPath) && isFilled(vaultName)) {
    try {
      const info = await invoke("inspect_folder", { path: vaultPath });
      if (info?.pluginInstalled === true) {
        showDone(null, info.registered === true);
        return;
      }
    } catch {
      // The saved vault can't be checked: let the user choose again.
    }
  }
  await showVaultScreen(vaults);
}

function initialSelection() {
  const vaults = page.vaults;
  return (
    vaults.find((vault) => vault.path === page.snapshot.vaultPath) ??
    vaults.find((vault) => vault.open === true) ??
    (vaults.length === 1 ? vaults[0] : null)
  );
}

// Settles with the list or the failure, never rejects: a list asked for at
// start-up and never shown must not count as an unhandled failure.
function askForVaults() {
  return invoke("list_vaults", {}).then(
    (vaults) => ({ listed: true, vaults }),
    (failure) => ({ listed: false, failure }),
  );
}

function openVaultScreen() {
  return showVaultScreen(askForVaults());
}

async function showVaultScreen(asked) {
  setMessage("vault-error", null);
  const { listed, vaults, failure } = await asked;
  if (listed) {
    page.vaults = Array.isArray(vaults) ? vaults : [];
  } else {
    page.vaults = [];
    setMessage("vault-error", errorText(failure));
  }
  page.selected = initialSelection();
  renderVaults();
  showScreen("vault");
}

function vaultButton(vault) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "vault";
  button.setAttribute("role", "radio");
  button.setAttribute("aria-checked", String(vault.path === page.selected?.path));
  const name = document.createElement("span");
  name.className = "vault-name";
  name.textContent = vault.pluginInstalled === true ? `${vault.name} (Tessarine installed)` : vault.name;
  const path = document.createElement("span");
  path.className = "vault-path";
  path.textContent = vault.path;
  button.append(name, path);
  button.addEventListener("click", () => selectVault(vault));
  vaultOfButton.set(button, vault);
  return button;
}

function renderVaults() {
  const list = byId("vault-list");
  // Redrawing drops the focused entry; keep keyboard focus on the same vault.
  const focusedPath = vaultOfButton.get(document.activeElement)?.path;

  const buttons = page.vaults.map(vaultButton);
  list.replaceChildren(...buttons);
  const empty = page.vaults.length === 0;
  list.hidden = empty;
  byId("vault-empty").hidden = !empty;

  const install = byId("install");
  install.disabled = page.selected === null;
  install.textContent = page.selected === null ? "Install" : `Install into ${page.selected.name}`;

  if (focusedPath !== undefined) {
    buttons.find((button) => vaultOfButton.get(button).path === focusedPath)?.focus();
  }
}

function selectVault(vault) {
  page.selected = vault;
  if (!page.vaults.some((listed) => listed.path === vault.path)) page.vaults.unshift(vault);
  setMessage("vault-error", null);
  renderVaults();
}

async function browse() {
  setMessage("vault-error", null);
  try {
    const path = await pickFolder({ title: "Choose your Obsidian vault folder" });
    if (typeof path !== "string") return;
    selectVault(await invoke("inspect_folder", { path }));
  } catch (failure) {
    setMessage("vault-error", errorText(failure));
  }
}

async function makeSample() {
  setMessage("vault-error", null);
  try {
    selectVault(await invoke("create_sample_vault", {}));
  } catch (failure) {
    setMessage("vault-error", errorText(failure));
  }
}

function setProgress(progress) {
  const percent = Math.min(100, Math.max(0, Number(progress?.percent) || 0));
  byId("bar-fill").style.width = `${percent}%`;
  byId("bar").setAttribute("aria-valuenow", String(percent));
  byId("install-label").textContent = progress?.label ?? "";
}

async function install() {
  const vault = page.selected;
  if (vault === null) return;
  setMessage("install-error", null);
  byId("install-back").hidden = true;
  setProgress({ percent: 0, label: "Getting ready" });
  showScreen("install");
  try {
    const result = await invoke("install_plugin", { vaultPath: vault.path });
    page.snapshot.vaultPath = vault.path;
    page.snapshot.vaultName = result.vaultName;
    page.snapshot.pluginVersion = result.version;
    showDone(result.warning, result.registered === true);
  } catch (failure) {
    setMessage("install-error", errorText(failure));
    byId("install-label").textContent = "The install stopped. Nothing in your notes was changed.";
    byId("install-back").hidden = false;
  }
}

function renderDoneDetail() {
  const version = page.snapshot.pluginVersion;
  byId("done-detail").textContent = isFilled(version) ? `Tessarine plugin ${version}` : "Tessarine plugin";
}

function showDone(warning, registered) {
  byId("done-title").textContent = `Installed in ${page.snapshot.vaultName}`;
  renderDoneDetail();
  let note;
  if (warning !== undefined && warning !== null) note = String(warning);
  else note = registered ? NOTE_REGISTERED : NOTE_UNREGISTERED;
  byId("done-note").textContent = note;
  setStatus("done-status", "");
  showScreen("done");
}

async function launchObsidian() {
  try {
    const result = await invoke("launch_obsidian", {});
    setStatus(
      "done-status",
      result?.registered === true
        ? "Opening Obsidian."
        : "Opening Obsidian's vault list. Choose Open folder as vault.",
    );
  } catch (failure) {
    setStatus("done-status", errorText(failure));
  }
}

async function openBrain() {
  await whileBusy(byId("brain"), async () => {
    setStatus("done-status", "Opening Cerebrine. The first time takes a few seconds.");
    try {
      await invoke("open_brain", {});
    } catch (failure) {
      setStatus("done-status", errorText(failure));
    }
  });
}

async function checkUpdates() {
  await whileBusy(byId("update"), async () => {
    setStatus("done-status", "Checking for updates");
    try {
      const outcome = await invoke("check_updates", {});
      if (outcome.updated === true) {
        page.snapshot.pluginVersion = outcome.latestVersion;
        renderDoneDetail();
        setStatus(
          "done-status",
          outcome.appliedToVault === true
            ? `Updated to ${outcome.latestVersion}. Restart Obsidian to load it.`
            : `Downloaded ${outcome.latestVersion}. Install into a vault to use it.`,
        );
      } else {
        setStatus("done-status", `You're up to date (${outcome.currentVersion}).`);
      }
    } catch (failure) {
      setStatus("done-status", errorText(failure));
    }
  });
}

const CLASSES_LATER = "Your classes appear here after the first sync.";
const CLASSES_NONE = "Canvas listed no classes at the last sync.";

// The classes of the engine's last sync as switches, or a sentence before
// there are any.
function renderClasses(classes) {
  const list = byId("canvas-class-list");
  const note = byId("canvas-classes-note");
  const shown = Array.isArray(classes)
    ? classes.filter((entry) => entry !== null && typeof entry === "object" && isFilled(entry.id))
    : [];
  list.replaceChildren();
  for (const entry of shown) {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.id = `canvas-class-${entry.id}`;
    box.dataset.classId = entry.id;
    box.checked = entry.on === true;
    const name = document.createElement("span");
    name.className = "class-name";
    name.textContent = isFilled(entry.name) ? entry.name : `Class ${entry.id}`;
    const term = document.createElement("span");
    term.className = "class-term";
    const facts = [isFilled(entry.term) ? entry.term : "", entry.concluded === true ? "concluded" : ""];
    term.textContent = facts.filter(isFilled).join(" · ");
    const label = document.createElement("label");
    label.className = "check";
    label.htmlFor = box.id;
    label.append(box, name, term);
    const item = document.createElement("li");
    item.append(label);
    list.append(item);
  }
  list.hidden = shown.length === 0;
  note.hidden = shown.length > 0;
  note.textContent = Array.isArray(classes) ? CLASSES_NONE : CLASSES_LATER;
}

function classSwitches() {
  const switches = {};
  for (const box of byId("canvas-class-list").querySelectorAll("input[type=checkbox]")) {
    switches[box.dataset.classId] = box.checked;
  }
  return switches;
}

// After a run the engine may have listed the classes anew.
async function refreshClasses() {
  try {
    const status = await invoke("canvas_status", {});
    renderClasses(status.classes);
  } catch {
    // The list shown stays; the run's own outcome is what the screen reports.
  }
}

async function openCanvas() {
  setMessage("canvas-error", null);
  try {
    const status = await invoke("canvas_status", {});
    byId("canvas-url").value = status.canvasUrl ?? "";
    byId("canvas-folder").value = status.termFolder ?? "";
    const token = byId("canvas-token");
    token.value = "";
    token.placeholder = status.hasToken === true ? "Saved. Leave empty to keep it." : "";
    setStatus(
      "canvas-status",
      status.configured === true && isFilled(status.lastLine) ? `Last sync: ${status.lastLine}` : "",
    );
    renderClasses(status.classes);
  } catch (failure) {
    setMessage("canvas-error", errorText(failure));
  }
  showScreen("canvas");
}

async function saveAndSync(event) {
  event.preventDefault();
  const submit = byId("canvas-submit");
  if (submit.disabled) return;
  setMessage("canvas-error", null);
  await whileBusy(submit, async () => {
    let saved = false;
    try {
      await invoke("save_canvas", {
        canvasUrl: byId("canvas-url").value,
        token: byId("canvas-token").value,
        termFolder: byId("canvas-folder").value,
        classes: classSwitches(),
      });
      saved = true;
      setStatus("canvas-status", "Syncing with Canvas. The first sync can take a few minutes.");
      const line = await invoke("sync_canvas", {});
      const summary = isFilled(line) ? line : "Synced.";
      setStatus("canvas-status", summary);
      if (byId("canvas-hourly").checked) {
        await invoke("schedule_canvas", { on: true });
        setStatus("canvas-status", `${summary} Hourly sync is on.`);
      }
    } catch (failure) {
      setStatus("canvas-status", "");
      setMessage("canvas-error", errorText(failure));
    }
    if (saved) await refreshClasses();
  });
}

listen("install-progress", (event) => setProgress(event?.payload));

byId("browse").addEventListener("click", browse);
byId("sample").addEventListener("click", makeSample);
byId("install").addEventListener("click", install);
byId("install-back").addEventListener("click", openVaultScreen);
byId("brain").addEventListener("click", openBrain);
byId("canvas-open").addEventListener("click", openCanvas);
byId("launch").addEventListener("click", launchObsidian);
byId("update").addEventListener("click", checkUpdates);
byId("another").addEventListener("click", openVaultScreen);
byId("canvas-form").addEventListener("submit", saveAndSync);
byId("canvas-back").addEventListener("click", () => showScreen("done"));

start();
