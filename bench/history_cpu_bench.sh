#!/usr/bin/env bash
# Linkpanel's CPU use while polling a master and a slave of the simulator, with the "Verlauf"
# window closed and then open (following, 10 min shown), in one run of the program.
# Usage: bench/history_cpu_bench.sh [BUILD_DIR] [SECONDS]   (uses Xvfb without a display)
set -euo pipefail
. "$(dirname "$0")/process_cpu.sh"
build=$(realpath "${1:-build}")
seconds=${2:-30}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$seconds"
fi

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$build/sim/ferrolink-sim" --fading 1 >/dev/null &
simulator=$!
sleep 1
"$build/linkpanel/linkpanel" >/dev/null 2>&1 &
linkpanel=$!
trap 'kill "$linkpanel" "$simulator" 2>/dev/null || true; rm -rf "$work"' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^USB - Linkpanel')
xdotool windowmove "$window" 20 20
sleep 2 # Linkpanel looks for the simulator's socket twice a second
xdotool mousemove --window "$window" 40 30 click 1   # the "Automatik" tab
xdotool mousemove --window "$window" 325 335 click 1 # "Start"
sleep 3


closed=$(process_cpu_percent "$linkpanel" "$seconds")
xdotool mousemove --window "$window" 30 10 click 1 # the "Programm" menu
sleep 0.5
xdotool key Down Return # "Verlauf..."
timeout 30 xdotool search --sync --onlyvisible --name '^Verlauf$' >/dev/null
sleep 2
open=$(process_cpu_percent "$linkpanel" "$seconds")
awk -v c="$closed" -v o="$open" -v s="$seconds" 'BEGIN {
  printf "linkpanel polling, %d s each: Verlauf closed %.2f %%, open %.2f %% of one core (%+.2f points)\n", s, c, o, o - c }'
