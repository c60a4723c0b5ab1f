#!/usr/bin/env bash
# Linkpanel's CPU use while polling a master and a slave of the simulator, with the "Verlauf"
# window closed and then open (following, 10 min shown), in one run of the program.
# Usage: bench/history_cpu_bench.sh [BUILD_DIR] [SECONDS]   (uses Xvfb without a display)
set -euo pipefail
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

window=$(xdotool search --sync --onlyvisible --name '^USB - Linkpanel')
xdotool windowmove "$window" 20 20
sleep 2 # Linkpanel looks for the simulator's socket twice a second
xdotool mousemove --window "$window" 40 30 click 1   # the "Automatik" tab
xdotool mousemove --window "$window" 325 335 click 1 # "Start"
sleep 3

ticks() { awk '{ print $14 + $15 }' "/proc/$linkpanel/stat"; }
# Percent of one core over the given seconds.
cpu() {
  local before after
  before=$(ticks)
  sleep "$seconds"
  after=$(ticks)
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
    'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

closed=$(cpu)
xdotool mousemove --window "$window" 30 10 click 1 # the "Programm" menu
sleep 0.5
xdotool key Down Return # "Verlauf..."
xdotool search --sync --onlyvisible --name '^Verlauf$' >/dev/null
sleep 2
open=$(cpu)
awk -v c="$closed" -v o="$open" -v s="$seconds" 'BEGIN {
  printf "linkpanel polling, %d s each: Verlauf closed %.2f %%, open %.2f %% of one core (%+.2f points)\n", s, c, o, o - c }'
