#!/usr/bin/env bash
# Frames per second of Cerebrine's page against a one-object-per-node scene of
# the same 5,000-note, 10,000-link graph, on one virtual display under Xvfb
# (software rendering). See brain_fps_bench.mjs.
#
#   bench/brain_fps_bench.sh [cerebrine-automation] [runs] [seconds]
# Target: the brain page at least 5x the plain one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/src/brain/cerebrine-automation}"
[ -x "$exe" ] || { echo "brain_fps_bench: no window at $exe (build cerebrine-automation first)" >&2; exit 1; }
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x1024x24" node "$root/bench/brain_fps_bench.mjs" "$exe" "${2:-3}" "${3:-6}"
