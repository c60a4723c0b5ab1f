#!/bin/bash
# The first process of the Debian 13 machine that scripts/windows-hid-vm.sh boots, from the
# try's own disk (/try): loads the kernel's HID modules, starts udevd (wine's HID bus learns of
# new hidraw nodes from its events) and Xvfb, offers the master module through ferrolink-sim
# --uhid and drives linkpanel.exe under wine as a person would. One line per check ("CHECK
# name: ok" or "CHECK name: FAIL"), then "FERROLINK-WINE-HID: DONE"; logs go to /try/out.
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/runtime DISPLAY=:0
export WINEPREFIX=/root/.wine WINEDLLOVERRIDES="mscoree,mshtml="
WINEDEBUG=$(sed -n 's/.*ferrolink\.wine_debug=\([^ ]*\).*/\1/p' /proc/cmdline)
export WINEDEBUG=${WINEDEBUG:--all,fixme+setupapi,fixme+cfgmgr32,fixme+hid}
out=/try/out
program=/try/programs/linkpanel.exe
simulator=(/try/sim/lib/ld-linux-x86-64.so.2 --library-path /try/sim/lib /try/sim/ferrolink-sim)

# The window's places, in pixels from the top left of its client area: the menu bar and the
# tab bar above the pages, then the controls' own places on their page (the window layout).
menu_height=19
tab_height=22
page_x=6
page_y=$((menu_height + tab_height))
automatik_tab=(40 $((menu_height + 10)))
manuell_tab=(105 $((menu_height + 10)))
start_button=($((page_x + 280 + 36)) $((page_y + 272 + 16)))
slave_out2=($((page_x + 280 + 8 + 9 + 40)) $((page_y + 16 + 48 + 40 + 8)))
memo=($((page_x + 4 + 264)) $((page_y + 4 + 144)))
command_line=($((page_x + 4 + 264)) $((page_y + 298 + 11)))
status_text=(8 $((menu_height + 368)) 188 24) # left, top, width, height

passed=0
failed=0
pass() {
  echo "CHECK $1: ok${2:+ ($2)}"
  passed=$((passed + 1))
}
fail() {
  echo "CHECK $1: FAIL${2:+ ($2)}"
  failed=$((failed + 1))
}
finish() {
  echo "FERROLINK-WINE-HID: DONE $passed passed, $failed failed"
  wineserver -k 2>/dev/null
  jobs -p | xargs -r kill 2>/dev/null
  sync
  umount /try 2>/dev/null
  busybox poweroff -f
}

# Waits up to $1 seconds until the command after it succeeds.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq "$seconds"); do
    "$@" && return 0
    sleep 1
  done
  "$@"
}

# The command texts the simulator logged in the file $1, one a line.
commands() {
  awk 'BEGIN { for (i = 0; i < 256; i++) byte[sprintf("%02x", i)] = i }
       /^ferrolink-sim: output report 01 / {
         text = ""
         for (i = 5; i <= NF && $i != "00"; i++) text = text sprintf("%c", byte[$i])
         print text
       }' "$1"
}
command_count() { commands "$1" | wc -l; }
# Lines joined by ", ".
joined() { awk 'NR > 1 { printf ", " } { printf "%s", $0 } END { print "" }'; }
# The commands of the file $1 from number $2 on (counted from 1), at most $3 of them, joined.
commands_from() { commands "$1" | tail -n "+$2" | head -n "${3:-1000}" | joined; }
has_commands() { [ "$(command_count "$1")" -ge "$2" ]; }

hidraw_node() { grep -l 000010C4:000083B4 /sys/class/hidraw/*/device/uevent 2>/dev/null; }

sim_pid=
start_simulator() {
  "${simulator[@]}" --uhid --log --slave 1 >"$out/$1.out" 2>"$out/$1.err" &
  sim_pid=$!
}
stop_simulator() {
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}

# The window's visible instances: ids, one a line.
linkpanel_windows() { xdotool search --onlyvisible --name '^USB - Linkpanel' 2>/dev/null; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# A digest of the pixels of the status text, from a dump of the window.
status_digest() {
  local dump=$out/window.xwd header header_size bytes_per_line ncolors pixels row
  xwd -silent -id "$window" -out "$dump" || return 1
  read -ra header < <(od -An -tu4 --endian=big -N 100 -w100 "$dump")
  header_size=${header[0]} bytes_per_line=${header[12]} ncolors=${header[19]}
  pixels=$((header_size + ncolors * 12))
  for ((row = status_text[1]; row < status_text[1] + status_text[3]; row++)); do
    tail -c "+$((pixels + row * bytes_per_line + status_text[0] * 4 + 1))" "$dump" |
      head -c "$((status_text[2] * 4))"
  done | md5sum | cut -d ' ' -f 1
}

# --- The machine ---------------------------------------------------------------------------
echo "FERROLINK-WINE-HID: started"
mount -t tmpfs tmpfs /tmp
mkdir -m 700 "$XDG_RUNTIME_DIR"
for module in hid uhid hid-generic; do
  modprobe "$module" || echo "FERROLINK-WINE-HID: modprobe $module failed"
done
/usr/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle -t 30
[ -S /run/udev/control ] && pass "udevd runs" || fail "udevd runs"
Xvfb :0 -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
wait_for 30 test -S /tmp/.X11-unix/X0 || fail "Xvfb" "no display"

start_simulator sim-1
if node=$(wait_for 30 hidraw_node); then
  pass "the simulated module is a hidraw node" "$(basename "$(dirname "$(dirname "$node")")")"
else
  fail "the simulated module is a hidraw node" "$(cat "$out/sim-1.err")"
  finish
fi

# --- Binding: clock and date ---------------------------------------------------------------
mkdir -p /tmp/run
cd /tmp/run || finish
started=$SECONDS
wine "$program" >"$out/linkpanel-1.log" 2>&1 &
linkpanel=$!
if ! window=$(wait_for 300 linkpanel_windows); then
  fail "linkpanel.exe shows its window" "$(tail -n 5 "$out/linkpanel-1.log" | joined)"
  finish
fi
window=$(head -n 1 <<<"$window")
pass "linkpanel.exe shows its window" "after $((SECONDS - started)) s"

check_binding() {
  local name="bound: clock and date reach the module" clock bound stubs
  clock="#clk $(date +%H:%M)"
  if ! wait_for 120 has_commands "$out/sim-1.err" 2; then
    # Which of wine's calls gave up, as its log names them.
    stubs=$(grep -o 'fixme:\(setupapi\|cfgmgr32\|hid\):[A-Za-z_]*' "$out/linkpanel-1.log" |
      sort -u | cut -d: -f 3 | joined)
    [ -n "$stubs" ] && stubs="; stubs of wine called: $stubs"
    fail "$name" "nothing reached the module$stubs"
    return 1
  fi
  bound=$(commands_from "$out/sim-1.err" 1)
  # The minute may have turned since the command went out.
  if [[ $bound == "$clock, #dat $(date +%d.%m.%y)" ||
    $bound == "#clk $(date -d '-1 min' +%H:%M), #dat $(date +%d.%m.%y)" ]]; then
    pass "$name" "$bound"
  else
    fail "$name" "got: $bound; expected: $clock, #dat $(date +%d.%m.%y)"
    return 1
  fi
}

check_automatik() {
  local name="Automatik: master, then slave requests in order" from got
  local cycle="#prt, #tem, #ssi, #pwr 15, #prt 1,1,1, #tem 1, #ssi 1, #snd 1, #rmt_#pwr, #prt"
  click "${automatik_tab[@]}"
  sleep 3
  bound_status=$(status_digest)
  from=$(($(command_count "$out/sim-1.err") + 1))
  click "${start_button[@]}"
  wait_for 120 has_commands "$out/sim-1.err" $((from + 9))
  got=$(commands_from "$out/sim-1.err" "$from" 10)
  [ "$got" = "$cycle" ] && pass "$name" "$got" || fail "$name" "got: $got"
  xwd -silent -id "$window" -out "$out/polling.xwd"
}

# In the cycle's own course a slave's "#prt" follows the master's "#pwr": after anything else
# it cut the cycle short. A click that lands just there proves nothing, and output 2 is
# clicked again (at most three times).
check_slave_output() {
  local name="slave output 2 clicked: its #prt at once" from expected after at previous
  local output=1 attempt
  for attempt in 1 2 3; do
    output=$((1 - output))
    expected="#prt 1,1,$output"
    from=$(($(command_count "$out/sim-1.err") + 1))
    click "${slave_out2[@]}"
    wait_for 30 grep -qx "$expected" <(commands "$out/sim-1.err" | tail -n "+$from")
    after=$(commands "$out/sim-1.err" | tail -n "+$((from - 1))")
    at=$(grep -nx -m 1 "$expected" <<<"$after" | cut -d: -f 1)
    if [ -z "$at" ] || [ "$at" -lt 2 ]; then
      fail "$name" "after the click: $(tail -n +2 <<<"$after" | head -n 12 | joined)"
      return
    fi
    previous=$(sed -n "$((at - 1))p" <<<"$after")
    if [ "$previous" != "#pwr 15" ]; then
      pass "$name" "click $attempt: $(head -n "$at" <<<"$after" | tail -n 3 | joined)"
      return
    fi
  done
  fail "$name" "three clicks each landed at the end of a master cycle"
}

check_replug() {
  local removed_status rebound
  stop_simulator
  wait_for 30 sh -c '! grep -q 000010C4:000083B4 /sys/class/hidraw/*/device/uevent 2>/dev/null'
  sleep 5
  removed_status=$(status_digest)
  cp "$out/window.xwd" "$out/removed.xwd"
  if [ -n "$removed_status" ] && [ "$removed_status" != "$bound_status" ]; then
    pass "pulled: the status text changes (\"Device entfernt\" in removed.xwd)"
  else
    fail "pulled: the status text changes (\"Device entfernt\" in removed.xwd)" "unchanged"
  fi
  start_simulator sim-2
  wait_for 30 hidraw_node >/dev/null
  wait_for 120 has_commands "$out/sim-2.err" 4
  rebound=$(commands_from "$out/sim-2.err" 1)
  if [[ $rebound =~ ^"#clk "[0-9][0-9]:[0-9][0-9]", #dat $(date +%d.%m.%y), #" ]]; then
    pass "plugged in again: bound with clock and date, polling goes on" "$(commands_from "$out/sim-2.err" 1 4)"
  else
    fail "plugged in again: bound with clock and date, polling goes on" "got: $rebound"
  fi
  sleep 2
  [ "$(status_digest)" = "$bound_status" ] &&
    pass "plugged in again: the status text is that of the first binding" ||
    fail "plugged in again: the status text is that of the first binding" "differs"
}

# Types $1 into the command line and sends it with Enter.
type_command() {
  click "${command_line[@]}"
  xdotool key ctrl+a
  xdotool type --delay 50 "$1"
  xdotool key Return
}

check_console() {
  local from got console
  click "${manuell_tab[@]}"
  sleep 3
  from=$(($(command_count "$out/sim-2.err") + 1))
  type_command "#tem"
  wait_for 30 grep -q '^#tem$' <(commands "$out/sim-2.err" | tail -n "+$from")
  sleep 2
  got=$(commands_from "$out/sim-2.err" "$from")
  [ "$got" = "#tem" ] && pass "Manuell: the typed command alone reaches the module" "$got" ||
    fail "Manuell: the typed command alone reaches the module" "got: $got"
  click "${memo[@]}"
  xdotool key ctrl+a ctrl+c
  sleep 1
  console=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
  printf '%s\n' "$console" >"$out/console.txt"
  if grep -q '^#tem$' <<<"$console" && grep -q 'Chip-Temp' <<<"$console"; then
    pass "Manuell: the console shows the command and the module's answer" "$(joined <<<"$console")"
  else
    fail "Manuell: the console shows the command and the module's answer" "console: $(joined <<<"$console")"
  fi
}

check_second_start() {
  local name="second start: ends at once, one window stays" second_started second windows
  second_started=$SECONDS
  timeout 120 wine "$program" >"$out/linkpanel-2.log" 2>&1
  second=$?
  windows=$(linkpanel_windows | wc -l)
  if [ $second -eq 0 ] && [ "$windows" -eq 1 ]; then
    pass "$name" "after $((SECONDS - second_started)) s"
  else
    fail "$name" "exit $second, $windows windows"
  fi
}

check_still_bound() {
  local from
  from=$(($(command_count "$out/sim-2.err") + 1))
  type_command "#ssi"
  if wait_for 30 grep -q '^#ssi$' <(commands "$out/sim-2.err" | tail -n "+$from"); then
    pass "second start: the first goes on with the module"
  else
    fail "second start: the first goes on with the module" "got: $(commands_from "$out/sim-2.err" "$from")"
  fi
}

if check_binding; then
  check_automatik
  check_slave_output
  check_replug
  check_console
  check_second_start
  check_still_bound
else
  # Without a binding only the hand-over between two starts can be tried.
  for check in "Automatik: master, then slave requests in order" \
    "slave output 2 clicked: its #prt at once" \
    "pulled: the status text changes (\"Device entfernt\" in removed.xwd)" \
    "plugged in again: bound with clock and date, polling goes on" \
    "plugged in again: the status text is that of the first binding" \
    "Manuell: the typed command alone reaches the module" \
    "Manuell: the console shows the command and the module's answer" \
    "second start: the first goes on with the module"; do
    fail "$check" "not tried: no binding"
  done
  check_second_start
fi
xwd -silent -id "$window" -out "$out/end.xwd"
kill -0 "$linkpanel" 2>/dev/null || echo "FERROLINK-WINE-HID: linkpanel.exe ended on its own"
finish
