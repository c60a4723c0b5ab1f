#!/usr/bin/env bash
# Pageflash's CPU use while its serial port is gone: connected ("Verbinden") to the simulated
# module on a pseudo-terminal, then the simulator ends, which hangs the port up as a pulled USB
# adapter does. Prints Pageflash's CPU use over SECONDS while connected, and over SECONDS after
# the port went away (a program that never notices reads the dead port in a busy loop).
# Usage: bench/serial_lost_bench.sh [BUILD_DIR] [SECONDS]   (uses Xvfb without a display)
set -euo pipefail
. "$(dirname "$0")/process_cpu.sh"
build=$(realpath "${1:-build}")
seconds=${2:-15}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$0" "$build" "$seconds"
fi

work=$(mktemp -d)
simulator='' pageflash=''
cleanup() {
  kill $simulator $pageflash 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

printf '[Schnittstelle]\nPort=1\n' >"$work/config.ini"
"$build/sim/ferrolink-sim" --no-master --serial 38400 --register "$work/config.ini" --com 1 \
  >"$work/sim.log" 2>&1 &
simulator=$!
for _ in $(seq 100); do
  grep -q '^COM1=' "$work/config.ini" && break
  sleep 0.1
done
grep -q '^COM1=' "$work/config.ini" || {
  echo "the simulator did not register its port:" >&2
  cat "$work/sim.log" >&2
  exit 1
}

(cd "$work" && exec "$build/pageflash/pageflash") >"$work/pageflash.log" 2>&1 &
pageflash=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pageflash" | head -n 1)
xdotool mousemove --window "$window" 200 72 click 1 # "Verbinden"
sleep 3


echo "pageflash connected, ${seconds} s: $(process_cpu_percent "$pageflash" "$seconds") % of one core"
kill "$simulator"
wait "$simulator" 2>/dev/null || true
simulator=
echo "pageflash after its port went away, ${seconds} s: $(process_cpu_percent "$pageflash" "$seconds") % of one core"
kill -0 "$pageflash" || { echo "pageflash ended" >&2; exit 1; }
