#!/usr/bin/env bash
# The Debian package as a student gets it, unpacked into a throwaway root
# (nothing on this machine is installed or changed):
# - its name, version and architecture agree with its file name; its Depends
#   names the libraries of the engine the launcher carries, and every shared
#   library the launcher and the engine it installs load comes with Depends;
# - it holds exactly the expected files, owned by root, with their modes;
# - its desktop entry and AppStream metadata validate and point at each
#   other, at the icon and at the executable; lintian finds no error;
# - the launcher started by the desktop entry's Exec line opens its window;
#   with a vault saved, Enter on its "Open Cerebrine" button installs the
#   carried engine into the settings folder, whose brain window opens, and
#   the installed engine prints the vault's graph.
#
#   package_test.sh PACKAGE.deb
set -uo pipefail

deb="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../support/shell_checks.sh
source "$here/../support/shell_checks.sh"
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed"
    exit 1
  fi
  echo "all package checks passed"
  exit 0
}

# --- Control fields ------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
check "file name from the package's fields" \
  "$(field Package)_$(field Version)_$(field Architecture).deb" "$(basename "$deb")"
check "package name" "tessarine" "$(field Package)"
check "architecture is this machine's" "$(dpkg --print-architecture)" "$(field Architecture)"

# Depends as bare package names, one a line (alternatives count too).
depends="$(field Depends | sed 's/[,|]/\n/g' | sed 's/(.*)//; s/^ *//; s/ *$//; /^$/d')"
# Debian renames libraries across releases (libcurl4t64); the stem is what matters.
for library in 'libmd4c[0-9]' 'libgumbo[0-9]' 'libwebkit2gtk-4\.1-[0-9]' 'libsecret-1-[0-9]' \
  'libcurl[0-9]' 'libgtk-3-[0-9]' 'libc6'; do
  check "Depends names ${library//\\/}" "yes" \
    "$(grep -q -x "${library}[a-z0-9]*" <<<"$depends" && echo yes || echo no)"
done
check "no package is named twice in Depends" "" "$(echo "$depends" | sort | uniq -d)"

# What installing the package brings: Depends and everything they depend on.
# shellcheck disable=SC2086 # one argument per package name
closure="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $depends 2>/dev/null | grep -v -e '^ ' -e '^<' | sort -u)"
# Prints each shared library PROGRAM loads that no package in the closure
# holds: what a machine with only the package's dependencies would lack.
libraries_outside_depends() {
  local libraries library owners owner
  libraries="$(ldd "$1" | awk '/=> \// { print $3 }')"
  # One look-up for them all, by the path the loader gives and by the path
  # it leads to (dpkg knows each file by the path its package names).
  owners="$(for library in $libraries; do echo "$library"; realpath "$library"; done |
    sort -u | xargs dpkg -S 2>/dev/null)"
  for library in $libraries; do
    owner="$(awk -F': ' -v path="$library" -v real="$(realpath "$library")" \
      '$2 == path || $2 == real { print $1; exit }' <<<"$owners")"
    owner="${owner%%[:,]*}"
    if [ -z "$owner" ] || ! grep -q -x -F "$owner" <<<"$closure"; then
      echo "$library (${owner:-no package})"
    fi
  done
}

# --- Contents ------------------------------------------------------------------
# Every file with its mode and owner; every folder root's and 0755.
listing="$(dpkg-deb -c "$deb")"
files="$(echo "$listing" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)"
expected="$(sort <<'EOF'
-rw-r--r-- root/root ./usr/share/applications/app.tessarine.launcher.desktop
-rw-r--r-- root/root ./usr/share/doc/tessarine/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/tessarine/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/app.tessarine.launcher.svg
-rw-r--r-- root/root ./usr/share/man/man1/tessarine.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/app.tessarine.launcher.metainfo.xml
-rwxr-xr-x root/root ./usr/bin/tessarine
EOF
)"
check "exactly the product's files" "$expected" "$files"
check "folders are root's and 0755" "" \
  "$(echo "$listing" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print $1, $2, $6 }')"

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/app.tessarine.launcher.desktop"
metainfo="$root/usr/share/metainfo/app.tessarine.launcher.metainfo.xml"
launcher="$root/usr/bin/tessarine"

check "every library the launcher loads comes with Depends" "" "$(libraries_outside_depends "$launcher")"
check "the launcher is stripped" "yes" \
  "$(grep -q ', stripped' <<<"$(file -b "$launcher")" && echo yes || echo no)"
check "the changelog's newest entry is this version" "tessarine ($(field Version))" \
  "$(gzip -dc "$root/usr/share/doc/tessarine/changelog.gz" | head -1 | cut -d' ' -f1-2)"

# --- Desktop entry and AppStream metadata ------------------------------------------
check "desktop-file-validate" "" "$(desktop-file-validate "$desktop" 2>&1)"
appstream="$(appstreamcli validate --no-net "$metainfo" 2>&1)"
check "appstreamcli validate" "0" "$?"
[ -n "$appstream" ] && echo "$appstream" | grep -v '^$' | sed 's/^/  appstream: /'
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "desktop entry runs the packaged executable" "tessarine" "$(entry Exec)"
check "desktop entry's icon is the packaged one" \
  "$(basename "$(ls "$root"/usr/share/icons/hicolor/scalable/apps/*.svg)" .svg)" "$(entry Icon)"
check "metainfo launches the packaged desktop entry" "$(basename "$desktop")" \
  "$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")"
check "metainfo's newest release is this version" "$(field Version)" \
  "$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$metainfo" | head -1)"
check "metainfo's id is the window class" "$(entry StartupWMClass)" \
  "$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")"

# --- lintian ----------------------------------------------------------------------
if command -v lintian >/dev/null; then
  # Root is told that lintian would rather not run as root; that is all.
  lintian_out="$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1)"
  lintian_status=$?
  echo "$lintian_out" | grep -v -e '^$' -e 'running with root privileges' | sed 's/^/  lintian: /'
  check "lintian finds no error" "0" "$lintian_status"
else
  echo "FAIL: lintian is not installed (scripts/setup package installs it)"
  failures=$((failures + 1))
fi

# --- The packaged launcher, started as the desktop starts it -------------------------
# shellcheck source=SCRIPTDIR/../../scripts/x-display.sh
source "$here/../../scripts/x-display.sh"
if ! display="$(free_display)"; then
  echo "FAIL: no free X display"
  finish
fi
start_xvfb "$display" 1280x800x24
pids+=("$XVFB_PID")
export DISPLAY="$display"

# A student's home: a vault that holds the plugin, saved as the launcher's
# vault, so the launcher opens on its done screen with "Open Cerebrine" focused.
export HOME="$work/home"
vault="$HOME/Notes"
mkdir -p "$vault/.obsidian/plugins/tessarine" "$HOME/.local/share/app.tessarine.launcher"
for name in main.js manifest.json styles.css; do
  cp "$here/../../payload/plugin/$name" "$vault/.obsidian/plugins/tessarine/"
done
printf '# First\n\nSee [[Second]].\n' >"$vault/First.md"
printf '# Second\n' >"$vault/Second.md"
printf '{\n  "vaultPath": "%s",\n  "vaultName": "Notes"\n}' "$vault" \
  >"$HOME/.local/share/app.tessarine.launcher/config.json"

# The Exec line as a desktop runs it: a command found on PATH.
read -r -a command <<<"$(entry Exec)"
PATH="$root/usr/bin:$PATH" "${command[@]}" >"$work/launcher.out" 2>"$work/launcher.err" &
app=$!
pids+=("$app")
if ! window="$(wait_for_window "Tessarine" "$app" 300)"; then
  echo "FAIL: the packaged launcher showed no window within 30 s"
  cat "$work/launcher.err"
  failures=$((failures + 1))
  finish
fi
echo "ok: the packaged launcher's window appeared"
check "the launcher runs from the package" "$launcher" "$(readlink "/proc/$app/exe")"

# Enter on the focused button, as a student would press it, once the page has
# drawn its done screen (two screenshots a second apart that are the same).
wait_until_drawn "$window" "$work/launcher.png"
python3 "$here/press_enter.py" "$window"

engine_folder="$HOME/.local/share/app.tessarine.launcher/engine"
if brain="$(wait_for_window "Cerebrine — Notes" "$app" 300)"; then
  echo "ok: the installed engine opened its brain window"
  brain_pid="$(xprop -id "$brain" _NET_WM_PID | awk '{ print $3 }')"
  [ -n "$brain_pid" ] && pids+=("$brain_pid")
  check "the brain window is the installed engine's" "$engine_folder/TessarineEngine" \
    "$(readlink "/proc/$brain_pid/exe")"
else
  echo "FAIL: no brain window within 30 s of pressing Open Cerebrine"
  failures=$((failures + 1))
fi

check "the installed engine is runnable" "yes" \
  "$([ -x "$engine_folder/TessarineEngine" ] && echo yes || echo no)"
check "the marker holds the installed engine's digest" \
  "$(sha256sum "$engine_folder/TessarineEngine" | cut -d' ' -f1)" "$(cat "$engine_folder/engine.sha256" 2>/dev/null)"
check "every library the installed engine loads comes with Depends" "" \
  "$(libraries_outside_depends "$engine_folder/TessarineEngine")"
graph="$("$engine_folder/TessarineEngine" brain --graph-json "$vault" 2>"$work/graph.err")"
check "the installed engine prints the vault's graph" "0" "$?"
check "the graph: two notes, one link from the first to the second" \
  '"notes":2 "links":1 "edges":[["First.md","Second.md"]]' \
  "$(echo "$graph" | grep -o -e '"notes":[0-9]*' -e '"links":[0-9]*' -e '"edges":.*]]' | tr '\n' ' ' | sed 's/ $//')"

finish
