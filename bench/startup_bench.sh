#!/usr/bin/env bash
# Start-up of the launcher against the platform's floor and a Chromium-based
# shell, in one run on one virtual display, the three taking turns: time from
# process start to the page's first screen drawn (get_state answered, the
# calls it leads to answered, two frames painted), and peak memory (PSS,
# summed over every process of the app: the UI process and WebKit's web and
# network processes; for Chromium its browser, renderer, GPU and utility
# processes).
#
# The launcher is its automation build with --report-ready, which prints
# "first-screen" at that moment. The floor is build/bench/startup_floor: a
# bare window on the same web view with the same window settings, showing
# the same first screen from one inline string, nothing else; it prints the
# same line after the same two frames. Chromium opens the same page files in
# app mode from a local server, with a stand-in bridge.js that answers
# get_state and list_vaults as a fresh launcher would and reports the same
# moment to the server.
#
#   bench/startup_bench.sh [tessarine-automation] [runs]
# (FLOOR and CHROMIUM name other executables.) Target: the launcher within
# 1.10 of the floor in time and memory. Half of Chromium is below the floor
# on this platform, so the Chromium ratio is shown for comparison only.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/tessarine-automation}"
runs="${2:-7}"
floor="${FLOOR:-$root/build/bench/startup_floor}"
chromium="${CHROMIUM:-/usr/bin/chromium}"
[ -x "$exe" ] || { echo "startup_bench: no launcher at $exe (build tessarine-automation first)" >&2; exit 1; }
[ -x "$floor" ] || { echo "startup_bench: no floor at $floor (build startup_floor first)" >&2; exit 1; }
[ -x "$chromium" ] || { echo "startup_bench: no Chromium at $chromium" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The page for Chromium: the real files with a stand-in bridge.
mkdir -p "$work/page"
cp "$root/ui/launcher/index.html" "$root/ui/launcher/main.js" "$root/ui/launcher/style.css" "$work/page/"
cat >"$work/page/bridge.js" <<'JS'
// Stand-in for the benchmark: answers as a launcher on a fresh HOME, and
// tells the server when get_state and what followed are answered and drawn.
const answers = {
  get_state: { vaultPath: null, vaultName: null, pluginVersion: "1.0.0", apiBase: "https://api.tessarine.app" },
  list_vaults: [],
};
let stateAnswered = false, inFlight = 0, seen = 0, checking = false, reported = false;
const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
async function check() {
  if (reported || checking || !stateAnswered || inFlight > 0) return;
  checking = true;
  const before = seen;
  await frames();
  checking = false;
  if (before === seen && inFlight === 0) {
    reported = true;
    fetch("/first-screen");
  } else {
    check();
  }
}
export async function invoke(command) {
  inFlight++; seen++;
  await null;
  inFlight--;
  if (command === "get_state") stateAnswered = true;
  queueMicrotask(check);
  if (!(command in answers)) throw `Command ${command} not found`;
  return structuredClone(answers[command]);
}
export function listen() { return () => {}; }
export async function pickFolder() { return null; }
JS

# A session bus of the bench's own, under a HOME of its own, so that nothing
# the apps start on the bus (the accessibility bus) outlives the bench or
# writes into the real home.
mkdir -p "$work/home"
# The apps' and the bus's own chatter goes to a log, shown only on failure.
HOME="$work/home" dbus-run-session -- python3 - "$exe" "$floor" "$chromium" "$work" "$runs" 2>"$work/log" <<'PY' ||
import http.server, os, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time

exe, floor, chromium, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])

def free_display():
    for n in range(100, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise SystemExit("startup_bench: no free X display")

display = free_display()
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(200):
    if os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
        break
    time.sleep(0.02)

def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found

def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

class Sampler(threading.Thread):
    """Peak of the summed PSS of a process tree, every 20 ms."""
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.processes, self.stop = pid, 0, 0, threading.Event()
    def run(self):
        while not self.stop.is_set():
            tree = descendants(self.pid)
            total = sum(pss_kib(p) for p in tree)
            if total > self.peak:
                self.peak, self.processes = total, len(tree)
            self.stop.wait(0.02)

def end(process):
    tree = descendants(process.pid)
    for p in reversed(tree):
        try:
            os.kill(p, signal.SIGTERM)
        except OSError:
            pass
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        for p in tree:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        process.wait()

env = dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1")
env.pop("WAYLAND_DISPLAY", None)
SETTLE = 1.0  # memory keeps being sampled this long after the first screen

def run_window(command, name):
    # The bench's HOME, as for Chromium: no vaults, no settings, warm caches.
    start = time.monotonic()
    process = subprocess.Popen(command, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    sampler = Sampler(process.pid)
    sampler.start()
    line = process.stdout.readline()
    ready = time.monotonic() - start
    if line.strip() != "first-screen":
        end(process)
        raise SystemExit(f"startup_bench: {name} ended without drawing its first screen")
    time.sleep(SETTLE)
    sampler.stop.set(); sampler.join()
    end(process)
    return ready, sampler.peak, sampler.processes

class Page(http.server.SimpleHTTPRequestHandler):
    signalled = threading.Event()
    def __init__(self, *a, **k):
        super().__init__(*a, directory=os.path.join(work, "page"), **k)
    def do_GET(self):
        if self.path == "/first-screen":
            Page.moment = time.monotonic()
            Page.signalled.set()
            self.send_response(204); self.end_headers(); return
        super().do_GET()
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()
    def log_message(self, *a):
        pass

Page.extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".js": "text/javascript"}
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
threading.Thread(target=server.serve_forever, daemon=True).start()
url = f"http://127.0.0.1:{server.server_address[1]}/index.html"

def run_chromium():
    profile = tempfile.mkdtemp(dir=work)
    Page.signalled.clear()
    start = time.monotonic()
    process = subprocess.Popen([chromium, "--no-sandbox", f"--app={url}", f"--user-data-dir={profile}",
                                "--no-first-run", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync", "--window-size=460,640",
                                "--no-default-browser-check", "--password-store=basic"],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sampler = Sampler(process.pid)
    sampler.start()
    if not Page.signalled.wait(60):
        end(process)
        raise SystemExit("startup_bench: Chromium did not draw the page within 60 s")
    ready = Page.moment - start
    time.sleep(SETTLE)
    sampler.stop.set(); sampler.join()
    end(process)
    shutil.rmtree(profile, ignore_errors=True)
    return ready, sampler.peak, sampler.processes

def run_launcher():
    return run_window([exe, "--report-ready"], "the launcher")

def run_floor():
    return run_window([floor], "the floor")

load_before = os.getloadavg()[0]
try:
    # One warm-up of each so none pays for cold disk caches alone.
    run_launcher(); run_floor(); run_chromium()
    launcher, bare, chrome = [], [], []
    # Each round starts with the next program, so none always follows the same one.
    turns = [(run_launcher, launcher), (run_floor, bare), (run_chromium, chrome)]
    for round_ in range(runs):
        for i in range(3):
            run, into = turns[(round_ + i) % 3]
            into.append(run())
finally:
    server.shutdown()
    xvfb.terminate(); xvfb.wait()

def summary(results):
    times = [r[0] * 1000 for r in results]
    memory = [r[1] / 1024 for r in results]
    return statistics.median(times), statistics.median(memory), max(r[2] for r in results), times, memory

lt, lm, lp, ltimes, lmem = summary(launcher)
ft, fm, fp, ftimes, fmem = summary(bare)
ct, cm, cp, ctimes, cmem = summary(chrome)
print(f"runs: {runs} each, taking turns, medians; memory is PSS summed over the app's processes")
# Figures taken beside other work say little: the load shows whether they were.
print(f"load average (1 min): {load_before:.2f} before, {os.getloadavg()[0]:.2f} after, on {os.cpu_count()} cores")
print(f"launcher (GTK + WebKitGTK):  first screen {lt:7.0f} ms   peak memory {lm:7.1f} MiB  ({lp} processes)")
print(f"floor (bare web view):       first screen {ft:7.0f} ms   peak memory {fm:7.1f} MiB  ({fp} processes)")
print(f"chromium --app (stand-in):   first screen {ct:7.0f} ms   peak memory {cm:7.1f} MiB  ({cp} processes)")
print(f"launcher / floor:     time {lt / ft:.2f}  memory {lm / fm:.2f}  (target at most 1.10 each)")
print(f"launcher / chromium:  time {lt / ct:.2f}  memory {lm / cm:.2f}")
print(f"times (ms):  launcher {[round(t) for t in ltimes]}")
print(f"             floor    {[round(t) for t in ftimes]}")
print(f"             chromium {[round(t) for t in ctimes]}")
print(f"PSS (MiB):   launcher {[round(m, 1) for m in lmem]}")
print(f"             floor    {[round(m, 1) for m in fmem]}")
print(f"             chromium {[round(m, 1) for m in cmem]}")
PY
  { tail -20 "$work/log" >&2; exit 1; }
