# X display helpers, sourced by the scripts and tests that start windows.
#
#   free_display              prints the first free display number as ":N" (90..199)
#   start_xvfb DISPLAY [SIZE] starts Xvfb there, waits for its socket, sets XVFB_PID
#   visible_windows TITLE     prints the ids of viewable windows named exactly TITLE
#   wait_for_window TITLE PID [TENTHS]
#                             prints the first viewable TITLE window's id once it
#                             shows; fails when PID ends first or after TENTHS/10 s
#   wait_until_drawn WINDOW SHOT [SECONDS]
#                             screenshots WINDOW into SHOT once a second until two
#                             in a row are the same (its page has drawn), at most
#                             SECONDS (30) times

free_display() {
  local n
  for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      echo ":$n"
      return 0
    fi
  done
  return 1
}

start_xvfb() {
  local display="$1" size="${2:-1280x800x24}"
  Xvfb "$display" -screen 0 "$size" -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  local _
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && return 0
    sleep 0.05
  done
  return 1
}

visible_windows() {
  local title="$1" id
  # GTK's hidden leader window carries the same name: only viewable ones count.
  xwininfo -root -tree 2>/dev/null | awk -v name="\"$title\"" 'index($0, name) { print $1 }' |
    while read -r id; do
      if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then echo "$id"; fi
    done
}

wait_for_window() {
  local title="$1" pid="$2" tenths="${3:-200}" window _
  for _ in $(seq 1 "$tenths"); do
    window="$(visible_windows "$title" | head -n 1)"
    if [ -n "$window" ]; then
      echo "$window"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_until_drawn() {
  local window="$1" shot="$2" seconds="${3:-30}" previous _
  previous="$(mktemp --suffix=.png)"
  import -window "$window" "$previous" 2>/dev/null
  for _ in $(seq 1 "$seconds"); do
    sleep 1
    import -window "$window" "$shot" 2>/dev/null
    if [ "$(compare -metric AE "$previous" "$shot" null: 2>&1)" == "0" ]; then break; fi
    cp "$shot" "$previous"
  done
  rm -f "$previous"
}
