#!/usr/bin/env bash
# Run by scripts/demo.sh on an X display nobody looks at: starts both programs, does what a
# user would (Linkpanel: "Automatik" page, "Start"; Pageflash: "Verbinden") and saves a
# screenshot of each window once the simulated modules have answered, then one of Linkpanel's
# "Verlauf" window after some more seconds of polling.
# Arguments: Pageflash's working directory, the build directory (the programs are taken from
# it, the screenshots go there). DEMO_WAIT_LIMIT: seconds to wait for each window (default 30).
# A window that does not appear in time ends the session with a message naming it; the
# programs end with the session, however it ends.
set -euo pipefail
work=$1
build=$2
limit=${DEMO_WAIT_LIMIT:-30}

# Ends every process started in the background, from the shell's own list of them.
end_session() {
  local status=$? jobs pid
  trap - EXIT INT TERM
  jobs=($(jobs -p))
  for pid in "${jobs[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  exit "$status"
}
trap end_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A pause that Ctrl+C and SIGTERM interrupt at once.
pause() {
  sleep "$1" &
  wait $!
}

# Sets window to the id of the visible window whose name matches $1, shown by the program
# $3; $2 names it in the message when it does not appear within the limit. (Not a command
# substitution: the session's traps must run while it waits.)
window=
wait_for_window() {
  local pattern=$1 what=$2 pid=$3 deadline=$((SECONDS + limit))
  while :; do
    window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "demo: $what did not appear: its program ended" >&2
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "demo: $what did not appear within $limit s" >&2
      return 1
    fi
    pause 0.2
  done
}

"$build/linkpanel/linkpanel" &
linkpanel=$!
(cd "$work" && exec "$build/pageflash/pageflash") &
pageflash=$!

wait_for_window '^USB - Linkpanel' 'the window "USB - Linkpanel"' "$linkpanel"
linkpanel_window=$window
wait_for_window '^Firmware Update' 'the window "Firmware Update"' "$pageflash"
pageflash_window=$window
echo "Both windows shown"
# Without a window manager both would stay centred, one over the other.
xdotool windowmove "$linkpanel_window" 20 20
xdotool windowmove "$pageflash_window" 620 20
pause 2 # Linkpanel looks for the simulator's socket twice a second

# Window coordinates: menu bar, then the page control with its tab bar.
xdotool mousemove --window "$linkpanel_window" 40 30 click 1    # the "Automatik" tab
xdotool mousemove --window "$linkpanel_window" 325 335 click 1  # "Start"
xdotool mousemove --window "$pageflash_window" 200 72 click 1   # "Verbinden"
pause 6 # a master and a slave cycle; Pageflash walks the baud rates up to 38400

"$build/tools/xscreenshot" "$build/linkpanel-screenshot.png" "$linkpanel_window"
"$build/tools/xscreenshot" "$build/pageflash-screenshot.png" "$pageflash_window"

xdotool mousemove --window "$linkpanel_window" 30 10 click 1    # the "Programm" menu
pause 0.5
xdotool key Down Return                                         # "Verlauf..."
wait_for_window '^Verlauf$' 'the window "Verlauf"' "$linkpanel"
verlauf_window=$window
xdotool windowmove "$verlauf_window" 360 20
xdotool mousemove --window "$verlauf_window" 110 21 click 1     # "Zeitraum"
pause 0.5
xdotool key Up Return                                           # "1 min"
pause 14 # half a fade of the first slave's signal
"$build/tools/xscreenshot" "$build/verlauf-screenshot.png" "$verlauf_window"
echo "Screenshots: $build/linkpanel-screenshot.png $build/pageflash-screenshot.png" \
  "$build/verlauf-screenshot.png"
