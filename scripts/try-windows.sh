#!/usr/bin/env bash
# Tries the Windows build under wine, on an Xvfb display: the windows' tests (offscreen), then
# ferrolink.exe flashing the simulator's serial module through a COM port that wine maps to
# the simulator's pseudo-terminal, then Linkpanel's window with a screenshot.
# Usage: scripts/try-windows.sh <programs-dir> <qt-prefix>   (scripts/windows.sh calls it)
set -euo pipefail
cd "$(dirname "$0")/.."
programs=$(realpath "$1")
qt=$(realpath "$2")
package=$programs/ferrolink-windows

scripts/build.sh build -- ferrolink-sim xscreenshot >/dev/null
scripts/wine-prefix.sh "$programs/build/wineprefix"
export WINEPREFIX=$programs/build/wineprefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
if [ -z "${FERROLINK_TRY_DISPLAY:-}" ]; then
  # Everything below on one display, for the programs' windows and wine's own.
  exec xvfb-run -a -s "-screen 0 1280x800x24" env FERROLINK_TRY_DISPLAY=1 "$0" "$@"
fi

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== the windows' tests under wine"
(cd "$programs/build" && ctest --output-on-failure)

# A simulated module behind a pseudo-terminal that wine offers as $1 (comN).
start_serial_module() {
  local com=$1
  shift
  build/sim/ferrolink-sim --no-master "$@" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  local device=
  for _ in $(seq 100); do
    device=$(sed -n 's/^ferrolink-sim: serial module at \([^ ,;]*\).*/\1/p' "$work/sim.out")
    [ -n "$device" ] && break
    sleep 0.1
  done
  [ -n "$device" ] || { cat "$work/sim.out"; return 1; }
  # Wine lists a port among the system's (the registry's SERIALCOMM) only when it is entered
  # as one of its ports, from its next start on; a link in dosdevices alone opens but is not
  # listed.
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v "${com^^}" /d "$device" /f >/dev/null
  /usr/lib/wine/wineserver -k || true
  /usr/lib/wine/wineserver -w
}

stop_serial_module() {
  # Before the pseudo-terminal goes: wine's server holds it and would dump its state on the
  # hang-up.
  /usr/lib/wine/wineserver -k || true
  /usr/lib/wine/wineserver -w
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# The id of the visible window whose name matches $1, once it shows (within a minute). Wine
# makes and drops windows of its own while a program starts, so one search may fail.
find_window() {
  local id
  for _ in $(seq 60); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 1
  done
  return 1
}

# A valid image: 15360 bytes and their sum, little-endian.
python3 - "$work/fw.srd" <<'EOF'
import random, struct, sys
data = random.Random(7).randbytes(15360)
open(sys.argv[1], "wb").write(data + struct.pack("<I", sum(data)))
EOF

echo "== ferrolink.exe flash through COM12 (above COM9: \\\\.\\COM12)"
start_serial_module com12 --serial 115200 --image-out "$work/flashed.bin"
(cd "$work" && "$wine" "$package/ferrolink.exe" flash fw.srd --port COM12)
stop_serial_module
cmp <(head -c 15360 "$work/fw.srd") "$work/flashed.bin"
echo "the module holds the image byte for byte"

echo "== pageflash.exe flashes through COM3, driven like a person would"
start_serial_module com3 --serial 38400 --image-out "$work/flashed-by-pageflash.bin"
# Its settings file names the port it used last.
printf '[Schnittstelle]\r\nPort=3\r\n' >"$work/config.ini"
(cd "$work" && "$wine" "$package/pageflash.exe" >"$work/pageflash.out" 2>&1 &)
window=$(find_window '^Firmware Update')
xdotool windowmove "$window" 20 20
sleep 2
xdotool mousemove --window "$window" 200 72 click 1   # "Verbinden"
sleep 5
xdotool mousemove --window "$window" 100 34 click 1   # "Dateiname:" opens the file dialog
# Wine's file dialog opens in the working directory with the file name field focused.
sleep 5
xdotool type --delay 20 fw.srd
xdotool key Return
sleep 2
xdotool mousemove --window "$window" 280 72 click 1   # "Flashen!"
# The simulator writes all its pages after each one: done once they equal the image.
for _ in $(seq 120); do
  cmp -s <(head -c 15360 "$work/fw.srd") "$work/flashed-by-pageflash.bin" && break
  sleep 1
done
sleep 1 # the window's last status text
build/tools/xscreenshot "$programs/pageflash-windows.png" "$window"
stop_serial_module
cmp <(head -c 15360 "$work/fw.srd") "$work/flashed-by-pageflash.bin"
echo "the module holds the image byte for byte; screenshot: $programs/pageflash-windows.png"

echo "== linkpanel.exe's window"
(cd "$work" && "$wine" "$package/linkpanel.exe" >"$work/linkpanel.out" 2>&1 &)
shot=$programs/linkpanel-windows.png
window=$(find_window '^USB - Linkpanel') || { cat "$work/linkpanel.out"; exit 1; }
sleep 2
build/tools/xscreenshot "$shot" "$window"
echo "screenshot: $shot"
