#!/usr/bin/env bash
# Start-up and idle figures of the desktop programs, next to Debian's cutecom started the same
# way: time from start to the first shown window and peak resident memory (median of RUNS),
# then Linkpanel's CPU use over 30 s while bound to the simulated module, first not polling,
# then polling the master and a slave ("Automatik", "Start").
# Usage: bench/desktop_bench.sh [BUILD_DIR] [RUNS]   (installs cutecom; uses Xvfb without a display)
set -euo pipefail
. "$(dirname "$0")/process_cpu.sh"
build=$(realpath "${1:-build}")
runs=${2:-5}
seconds=30

if ! command -v cutecom >/dev/null; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends cutecom >/dev/null
fi
if [ -z "${DISPLAY:-}" ]; then
  # -noreset: by default Xvfb resets when its last client leaves, and a program started while
  # it does so cannot connect ("could not connect to display") and ends before any window.
  exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$0" "$build" "$runs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One start: prints milliseconds to the first shown window and the peak RSS in MiB.
measure_start() {
  local start pid status
  start=$(date +%s%N)
  (cd "$work" && exec "$@") >/dev/null 2>"$work/stderr" &
  pid=$!
  until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      wait "$pid" || status=$?
      echo "$1 ended before showing a window (exit status $status):" >&2
      cat "$work/stderr" >&2
      exit 1
    fi
    sleep 0.005
  done
  local shown=$(( ($(date +%s%N) - start) / 1000000 ))
  sleep 1
  local peak_kib
  peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$shown $(( peak_kib / 1024 ))"
}

printf '%-10s %22s %18s\n' program "start to window (ms)" "peak RSS (MiB)"
for program in "$build/linkpanel/linkpanel" "$build/pageflash/pageflash" cutecom; do
  results=$(for _ in $(seq "$runs"); do measure_start "$program"; done)
  printf '%-10s %22s %18s\n' "$(basename "$program")" \
    "$(cut -d' ' -f1 <<<"$results" | median)" "$(cut -d' ' -f2 <<<"$results" | median)"
done

# Bound to the simulated master (slave 1 answers).
"$build/sim/ferrolink-sim" --slave 1 >/dev/null &
simulator=$!
"$build/linkpanel/linkpanel" >/dev/null 2>&1 &
linkpanel=$!
trap 'kill "$linkpanel" "$simulator" 2>/dev/null || true; rm -rf "$work"' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$linkpanel" | head -n 1)
sleep 3


# Idle: not polling; nothing but the pump's sleep and the device's reader runs.
echo "linkpanel idle, bound, not polling, ${seconds} s: $(process_cpu_percent "$linkpanel" "$seconds") % of one core"

# Polling: the "Automatik" tab, then "Start" (positions in the window's client area).
xdotool mousemove --window "$window" 40 30 click 1
sleep 0.5
xdotool mousemove --window "$window" 325 335 click 1
sleep 2
echo "linkpanel polling master and slave 1, ${seconds} s: $(process_cpu_percent "$linkpanel" "$seconds") % of one core"
