# shellcheck shell=bash
# Sourced by the scripts that run the Windows programs under wine: where Debian keeps wine's
# programs (out of PATH), and for the tries on an X display, finding a program's window and
# closing the program as Windows would.
# shellcheck disable=SC2034 # for the scripts that source this
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# build_helper <name> <folder>: the small Windows program tests/windows/helpers/<name>.c that a
# try uses, built into the folder as <name>.exe.
build_helper() {
  x86_64-w64-mingw32-gcc -O2 -o "$2/$1.exe" "tests/windows/helpers/$1.c"
}

# find_window <name pattern>: the id of the visible window whose name matches, once it shows
# (within a minute). Wine makes and drops windows of its own while a program starts, so one
# search may fail.
find_window() {
  local id
  for _ in $(seq 60); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 1
  done
  return 1
}

# close_politely <program.exe> <name pattern>: taskkill without /F makes wine post WM_CLOSE,
# as a click on the title bar's X does; succeeds once the window is gone (within 30 s).
close_politely() {
  "$wine" taskkill /im "$1" >/dev/null 2>&1 || return 1
  for _ in $(seq 30); do
    xdotool search --onlyvisible --name "$2" >/dev/null 2>&1 || return 0
    sleep 1
  done
  return 1
}
