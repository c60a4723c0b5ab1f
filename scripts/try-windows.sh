#!/usr/bin/env bash
# Tries the Windows build under wine, on an Xvfb display: the windows' tests, then
# ferrolink.exe and pageflash.exe flashing the simulator's serial module through a COM port
# that wine maps to the simulator's pseudo-terminal, Pageflash closed as Windows closes a
# program and its settings read back, then Linkpanel's window and its "Verlauf" window, with
# screenshots. Each try ends in a line "<try>: N passed, N failed"; the exit status is 1 when
# any check failed.
# Usage: scripts/try-windows.sh <programs-dir>   (scripts/windows.sh calls it)
set -euo pipefail
cd "$(dirname "$0")/.."
programs=$(realpath "$1")
package=$programs/ferrolink-windows

scripts/build.sh build -- ferrolink-sim xscreenshot >/dev/null
scripts/wine-prefix.sh "$programs/build/wineprefix"
export WINEPREFIX=$programs/build/wineprefix WINEDEBUG=-all
. scripts/wine-windows.sh
if [ -z "${FERROLINK_TRY_DISPLAY:-}" ]; then
  # Everything below on one display, for the programs' windows and wine's own.
  exec xvfb-run -a -s "-screen 0 1280x800x24" env FERROLINK_TRY_DISPLAY=1 "$0" "$@"
fi

. scripts/checks.sh
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== the windows' tests under wine"
(cd "$programs/build" && ctest --output-on-failure) | tee "$work/ctest.out" || true
# ctest's own count: "N% tests passed, F tests failed out of T".
read -r failed total < <(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' \
  "$work/ctest.out") || true
checks_passed=$((${total:-0} - ${failed:-0}))
checks_failed=${failed:-1}
end_try "the windows' tests"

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
  "$wineserver" -k || true
  "$wineserver" -w
}

stop_serial_module() {
  # Before the pseudo-terminal goes: wine's server holds it and would dump its state on the
  # hang-up.
  "$wineserver" -k || true
  "$wineserver" -w
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# A valid image: 15360 bytes and their sum, little-endian.
python3 - "$work/fw.srd" <<'EOF'
import random, struct, sys
data = random.Random(7).randbytes(15360)
open(sys.argv[1], "wb").write(data + struct.pack("<I", sum(data)))
EOF

# Whether the module $1 (the simulator's page file) holds the image byte for byte.
holds_image() {
  cmp -s <(head -c 15360 "$work/fw.srd") "$1"
}

echo "== the zip's fonts, licence and source"
# Windows has none of the fonts the forms name: the zip brings each (wine would take them from
# this machine's fontconfig and hide a missing one).
every_form_font_in_the_zip() {
  local family status=0
  while IFS= read -r family; do
    if fc-scan --format '%{family}\n' "$package"/fonts/*.ttf | tr ',' '\n' | grep -qxF "$family"; then
      echo "$family: in fonts/"
    else
      echo "$family: missing from fonts/"
      status=1
    fi
  done < <(sed -n 's:.*<family>\(.*\)</family>.*:\1:p' linkpanel/*.ui pageflash/*.ui | sort -u)
  return $status
}
check "every font the forms name is in fonts/" every_form_font_in_the_zip
# The programs' own source, whole: it unpacks and builds with the scripts it holds.
source_complete() {
  mkdir -p "$work/source"
  tar -xzf "$package"/source/ferrolink-*.tar.gz -C "$work/source" &&
    for file in LICENSE CMakeLists.txt scripts/windows.sh linkpanel/tform1.cpp \
      packaging/windows/hidapi-write-done-at-once.patch; do
      test -f "$work"/source/ferrolink-*/"$file" || { echo "missing: $file"; return 1; }
    done
}
check "the programs' licence is LICENSE.txt" cmp LICENSE "$package/LICENSE.txt"
check "the programs' source is in source/" source_complete
# Each library beside the programs is named with the source it was built from.
every_library_named() {
  local name status=0
  for name in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Charts.dll libstdc++-6.dll \
    libgcc_s_seh-1.dll libwinpthread-1.dll hidapi libjpeg-turbo; do
    grep -q "$name" "$package/licenses/SOURCE.txt" || { echo "not named: $name"; status=1; }
  done
  grep -q 'Written offer' "$package/licenses/SOURCE.txt" || { echo "no written offer"; status=1; }
  return $status
}
check "licenses/SOURCE.txt names every library's source, with a written offer" every_library_named
end_try "the zip"

echo "== ferrolink.exe flash through COM12 (above COM9: \\\\.\\COM12)"
start_serial_module com12 --serial 115200 --image-out "$work/flashed.bin"
check "ferrolink.exe flash fw.srd --port COM12 exits with 0" \
  sh -c 'cd "$1" && "$2" "$3" flash fw.srd --port COM12' sh "$work" "$wine" "$package/ferrolink.exe"
stop_serial_module
check "the module holds the image byte for byte" holds_image "$work/flashed.bin"
# The gateway is not in the Windows build: its help does not offer it.
only_built_commands() {
  local help
  help=$("$wine" "$package/ferrolink.exe" --help | tr -d '\r')
  echo "$help"
  grep -q '^  flash ' <<<"$help" && ! grep -q gateway <<<"$help"
}
check "ferrolink.exe --help lists only the commands it has" only_built_commands
end_try "ferrolink.exe flash"

echo "== pageflash.exe flashes through COM3, driven like a person would, and is closed"
start_serial_module com3 --serial 38400 --image-out "$work/flashed-by-pageflash.bin"
# Its settings file names the port it used last.
printf '[Schnittstelle]\r\nPort=3\r\n' >"$work/config.ini"
(cd "$work" && "$wine" "$package/pageflash.exe" >"$work/pageflash.out" 2>&1 &)
window=$(find_window '^Firmware Update')
xdotool windowmove "$window" 20 20
sleep 2
xdotool mousemove --window "$window" 200 72 click 1   # "Verbinden"
sleep 5
# The windows shown but for the file dialog: a click meant for the window while the dialog
# still closes goes nowhere.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
without_dialog=$(visible_windows)
xdotool mousemove --window "$window" 100 34 click 1   # "Dateiname:" opens the file dialog
for _ in $(seq 30); do
  [ "$(visible_windows)" != "$without_dialog" ] && break
  sleep 1
done
# Wine's file dialog opens in the working directory with the file name field focused.
sleep 2
xdotool type --delay 20 fw.srd
xdotool key Return
for _ in $(seq 30); do
  [ "$(visible_windows)" = "$without_dialog" ] && break
  sleep 1
done
sleep 1
xdotool mousemove --window "$window" 280 72 click 1   # "Flashen!"
# The simulator writes all its pages after each one: done once they equal the image.
for _ in $(seq 120); do
  holds_image "$work/flashed-by-pageflash.bin" && break
  sleep 1
done
sleep 1 # the window's last status text
build/tools/xscreenshot "$programs/pageflash-windows.png" "$window"
check "the module holds the image byte for byte" holds_image "$work/flashed-by-pageflash.bin"
check "pageflash.exe closes on WM_CLOSE" close_politely pageflash.exe '^Firmware Update'
# Written on closing, in the working directory: the port, and where the window was.
check "config.ini read back: Port=3 and the window's place" \
  grep -qzP '(?s)Port=3\r\n.*Top=-?\d+\r\nLeft=-?\d+\r\n' "$work/config.ini"
stop_serial_module

# With --user-settings (the Start-menu entry's option) the settings are the user's own.
user_settings=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Ferrolink/Pageflash/config.ini
rm -f "$user_settings"
(cd "$work" && "$wine" "$package/pageflash.exe" --user-settings >>"$work/pageflash.out" 2>&1 &)
find_window '^Firmware Update' >/dev/null
sleep 2
check "pageflash.exe --user-settings closes on WM_CLOSE" \
  close_politely pageflash.exe '^Firmware Update'
check "--user-settings writes %LOCALAPPDATA%\\Ferrolink\\Pageflash\\config.ini" \
  grep -q '^Top=' "$user_settings"

# The session's end (log off, shut down, an update's restart) as Windows brings it: the
# window is asked and told, then the program is ended at once; the settings are written all
# the same. (Wine's own session end closes the windows, which would hide a program that
# writes them only when closed.)
session_end_writes_settings() {
  local window
  rm -f "$user_settings"
  build_helper endsession "$work" || return 1
  (cd "$work" && "$wine" "$package/pageflash.exe" --user-settings >>"$work/pageflash.out" 2>&1 &)
  window=$(find_window '^Firmware Update') || return 1
  sleep 2
  timeout 60 "$wine" "$work/endsession.exe" "$(xdotool getwindowname "$window")" &&
    timeout 60 "$wineserver" -w && grep '^Top=' "$user_settings"
}
check "the session's end writes config.ini" session_end_writes_settings
end_try "pageflash.exe"
echo "screenshot: $programs/pageflash-windows.png"

echo "== linkpanel.exe's window and its \"Verlauf\" window"
(cd "$work" && "$wine" "$package/linkpanel.exe" >"$work/linkpanel.out" 2>&1 &)
shot=$programs/linkpanel-windows.png
if window=$(find_window '^USB - Linkpanel'); then
  check "linkpanel.exe's window shows" true
  sleep 2
  build/tools/xscreenshot "$shot" "$window"
  xdotool mousemove --window "$window" 30 10 click 1  # the "Programm" menu
  sleep 1
  xdotool key Down Return                             # "Verlauf..."
  if verlauf=$(find_window '^Verlauf$'); then
    check "the \"Verlauf\" window shows" true
    sleep 2
    build/tools/xscreenshot "$programs/verlauf-windows.png" "$verlauf"
  else
    check "the \"Verlauf\" window shows" false
  fi
  check "linkpanel.exe closes on WM_CLOSE" close_politely linkpanel.exe '^USB - Linkpanel'
else
  cat "$work/linkpanel.out"
  check "linkpanel.exe's window shows" false
fi
end_try "linkpanel.exe"
echo "screenshots: $shot $programs/verlauf-windows.png"
checks_status
