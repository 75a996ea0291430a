#!/usr/bin/env bash
# Runs each end-to-end file in its own node test process, one after another:
# the cases share one virtual display, and Debian 12's own Node.js (18) has
# no --test-concurrency to keep a single run sequential.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
node="${NODE:-node}"
status=0
failed=()
for file in "$here"/*.test.mjs; do
  [ -e "$file" ] || continue
  echo "== $(basename "$file")"
  if ! "$node" --test "$file"; then
    status=1
    failed+=("$(basename "$file")")
  fi
done
if [ "$status" -ne 0 ]; then echo "failed: ${failed[*]}"; fi
exit "$status"
