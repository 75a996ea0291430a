#!/usr/bin/env bash
# The shipped launcher started plainly on an X display (run under xvfb-run):
# its one window is titled "Tessarine", shows the page at 460 by 640, is
# centred, has a fixed size, belongs to the app's class, and closing it ends
# the process; two launchers show two windows; with no display at all it
# fails at once with its start-up sentence. Keeps a screenshot.
#
#   window_test.sh TESSARINE_EXE SCREENSHOT_FOLDER
set -uo pipefail

exe="$1"
shots="$2"
mkdir -p "$shots"
# shellcheck source=SCRIPTDIR/../support/shell_checks.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/shell_checks.sh"

export HOME="$work/home"
mkdir -p "$HOME"

# --- No display: the start-up sentence on standard error, no window --------
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$exe" >"$work/out" 2>"$work/err"
status=$?
check "start without a display ends abnormally" "yes" "$([ $status -ne 0 ] && [ $status -ne 124 ] && echo yes || echo "no (status $status)")"
check "start-up failure sentence" "Tessarine could not start" "$(head -c 25 "$work/err")"
check "nothing on standard output" "" "$(cat "$work/out")"

# --- The window ------------------------------------------------------------
# shellcheck source=SCRIPTDIR/../../scripts/x-display.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/x-display.sh"
launcher_windows() { visible_windows "Tessarine"; }
wait_for_windows() {  # wait_for_windows COUNT
  for _ in $(seq 1 300); do
    [ "$(launcher_windows | wc -l)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

"$exe" >"$work/app.out" 2>"$work/app.err" &
app=$!
pids+=("$app")
if ! wait_for_windows 1; then
  echo "FAIL: no launcher window within 30 s"; cat "$work/app.err"; exit 1
fi
window="$(launcher_windows | head -1)"

info="$(xwininfo -id "$window")"
field() { echo "$info" | awk -F: -v key="$1" '$1 ~ key { gsub(/ /, "", $2); print $2 }'; }
x="$(field "Absolute upper-left X")"; y="$(field "Absolute upper-left Y")"
width="$(field "Width")"; height="$(field "Height")"
screen="$(xwininfo -root | awk -F: '/Width/ { gsub(/ /, "", $2); w = $2 } /Height/ { gsub(/ /, "", $2); h = $2 } END { print w " " h }')"
read -r screen_width screen_height <<<"$screen"

props="$(xprop -id "$window")"
check "title" '_NET_WM_NAME(UTF8_STRING) = "Tessarine"' "$(echo "$props" | grep '^_NET_WM_NAME')"
check "window class" 'WM_CLASS(STRING) = "app.tessarine.launcher", "App.tessarine.launcher"' "$(echo "$props" | grep '^WM_CLASS')"
check "dark theme variant" '_GTK_THEME_VARIANT(UTF8_STRING) = "dark"' "$(echo "$props" | grep '^_GTK_THEME_VARIANT')"
# Fixed size: the minimum and maximum hints both equal the window's size.
check "minimum size hint" "$width by $height" "$(echo "$props" | sed -n 's/.*program specified minimum size: //p')"
check "maximum size hint" "$width by $height" "$(echo "$props" | sed -n 's/.*program specified maximum size: //p')"
check "centred horizontally" "$(((screen_width - width) / 2))" "$x"
check "centred vertically" "$(((screen_height - height) / 2))" "$y"

# Wait until the page has drawn its first screen: two screenshots a second
# apart that are the same.
shot="$shots/window.png"
wait_until_drawn "$window" "$shot"
echo "screenshot: $shot"

# The page's size, measured on what was drawn: along the page's left margin,
# the page background runs from the bottom of the page up to the title bar,
# and along its bottom row across the window. The frame's own border sits
# around it (the opaque region gives its inset).
inset="$(echo "$props" | sed -n 's/^_NET_WM_OPAQUE_REGION(CARDINAL) = \([0-9]*\), .*/\1/p')"
inset="${inset:-0}"
bottom=$((height - inset - 1))
run_length() {  # run_length CROP: pixels equal to the crop's last one, counted back from it
  convert "$shot" -crop "$1" +repage txt:- | awk 'NR > 1 { print $3 }' | tac |
    awk 'NR == 1 { first = $0 } $0 != first { exit } { n++ } END { print n }'
}
check "page height" "640" "$(run_length "1x$((bottom + 1))+$((inset + 2))+0")"
page_row="$(convert "$shot" -crop "$((width - inset))x1+0+$((bottom - 1))" +repage txt:- | awk 'NR > 1 { print $3 }')"
background="$(echo "$page_row" | tail -1)"
check "page width" "460" "$(echo "$page_row" | awk -v bg="$background" '$0 == bg { n++ } END { print n }')"
check "the page drew more than its background" "yes" \
  "$([ "$(convert "$shot" -format %k info:)" -gt 16 ] && echo yes || echo no)"

# --- A second launcher shows a window of its own ----------------------------
"$exe" >/dev/null 2>&1 &
second=$!
pids+=("$second")
if wait_for_windows 2; then echo "ok: two launchers show two windows"; else
  echo "FAIL: the second launcher showed no window of its own"; failures=$((failures + 1)); fi
kill "$second" 2>/dev/null; wait "$second" 2>/dev/null

# --- Closing the window ends the process -------------------------------------
# What a window manager sends when the user closes a window: WM_DELETE_WINDOW.
if command -v python3 >/dev/null; then
  python3 - "$window" <<'PY'
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
window = int(sys.argv[1], 16)
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFlush(display)
PY
  ended=no
  for _ in $(seq 1 100); do
    if ! kill -0 "$app" 2>/dev/null; then ended=yes; break; fi
    sleep 0.1
  done
  check "closing the window ends the process" "yes" "$ended"
  if [ "$ended" == "yes" ]; then
    wait "$app"
    check "exit status after closing" "0" "$?"
  fi
else
  echo "skipped: closing the window (python3 is needed to send WM_DELETE_WINDOW)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all window checks passed"
