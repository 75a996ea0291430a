#!/usr/bin/env bash
# Frames per second of the brain page's way of drawing against a plain
# one-object-per-node three.js scene, 5,000 notes and 10,000 links, both in
# WebKitGTK under Xvfb in the same run (software WebGL here: compare the
# ratio, not the figures). Target: at least 5 times.
# Until the engine's own window exists this runs in WebKitGTK's MiniBrowser.
# Usage: run.sh ENGINE   (the built TessarineEngine)
set -euo pipefail
engine="$1"
here="$(cd "$(dirname "$0")" && pwd)"
esbuild="$here/../../ui/brain/node_modules/.bin/esbuild"
browser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
work="$(mktemp -d)"
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# A vault of 5,000 notes in 20 folders, two links each.
for ((i = 0; i < 5000; i++)); do
  folder="$work/vault/T$((i % 20))"
  mkdir -p "$folder"
  printf '[[N%d]] [[N%d]]\n' $(((i * 7919 + 1) % 5000)) $(((i * 104729 + 3) % 5000)) >"$folder/N$i.md"
done
"$engine" brain --graph-json "$work/vault" >"$work/graph.json"
NODE_PATH="$here/../../ui/brain/node_modules" "$esbuild" "$here/scene.js" --bundle --format=esm --target=es2022 --log-level=warning \
  --outfile="$work/scene.bundle.js"
printf '<!doctype html><body style="margin:0"><script type="module" src="scene.bundle.js"></script></body>\n' \
  >"$work/scene.html"

port=$((20000 + RANDOM % 20000))
node "$here/serve.mjs" "$work" "$port" >"$work/results" &
server=$!
sleep 1
for mode in page plain; do
  xvfb-run -a -s "-screen 0 1280x800x24" timeout 30 "$browser" --geometry=1100x760 \
    "http://127.0.0.1:$port/scene.html?mode=$mode" >/dev/null 2>&1 || true
done
page=$(awk '$1 == "page" { print $2 }' "$work/results")
plain=$(awk '$1 == "plain" { print $2 }' "$work/results")
if [ -z "$page" ] || [ -z "$plain" ]; then
  echo "brain page fps: a scene didn't report; is WebGL 2 available under Xvfb?" >&2
  exit 1
fi
awk -v page="$page" -v plain="$plain" 'BEGIN {
  printf "brain page: %.2f fps  one object per node: %.2f fps  ratio: %.1fx (target >= 5x)\n", page, plain, page / plain }'
