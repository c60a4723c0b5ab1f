#!/usr/bin/env bash
# Run by scripts/demo.sh on an X display nobody looks at: starts both programs, does what a
# user would (Linkpanel: "Automatik" page, "Start"; Pageflash: "Verbinden") and saves a
# screenshot of each window once the simulated modules have answered, then one of Linkpanel's
# "Verlauf" window after some more seconds of polling.
# Arguments: Pageflash's working directory, the build directory (screenshots go there).
set -euo pipefail
work=$1
build=$2

"$build/linkpanel/linkpanel" &
linkpanel=$!
(cd "$work" && exec "$build/pageflash/pageflash") &
pageflash=$!
trap 'kill "$linkpanel" "$pageflash" 2>/dev/null || true' EXIT

linkpanel_window=$(xdotool search --sync --onlyvisible --name '^USB - Linkpanel')
pageflash_window=$(xdotool search --sync --onlyvisible --name '^Firmware Update')
echo "Both windows shown"
# Without a window manager both would stay centred, one over the other.
xdotool windowmove "$linkpanel_window" 20 20
xdotool windowmove "$pageflash_window" 620 20
sleep 2 # Linkpanel looks for the simulator's socket twice a second

# Window coordinates: menu bar, then the page control with its tab bar.
xdotool mousemove --window "$linkpanel_window" 40 30 click 1    # the "Automatik" tab
xdotool mousemove --window "$linkpanel_window" 325 335 click 1  # "Start"
xdotool mousemove --window "$pageflash_window" 200 72 click 1   # "Verbinden"
sleep 6 # a master and a slave cycle; Pageflash walks the baud rates up to 38400

"$build/tools/xscreenshot" "$build/linkpanel-screenshot.png" "$linkpanel_window"
"$build/tools/xscreenshot" "$build/pageflash-screenshot.png" "$pageflash_window"

xdotool mousemove --window "$linkpanel_window" 30 10 click 1    # the "Programm" menu
sleep 0.5
xdotool key Down Return                                         # "Verlauf..."
verlauf_window=$(xdotool search --sync --onlyvisible --name '^Verlauf$')
xdotool windowmove "$verlauf_window" 360 20
xdotool mousemove --window "$verlauf_window" 110 21 click 1     # "Zeitraum"
sleep 0.5
xdotool key Up Return                                           # "1 min"
sleep 14 # half a fade of the first slave's signal
"$build/tools/xscreenshot" "$build/verlauf-screenshot.png" "$verlauf_window"
echo "Screenshots: $build/linkpanel-screenshot.png $build/pageflash-screenshot.png" \
  "$build/verlauf-screenshot.png"
