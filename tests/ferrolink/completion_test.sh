#!/usr/bin/env bash
# ferrolink's bash completion: commands, each command's options, and files where a file goes.
# Usage: completion_test.sh COMPLETION-FILE
set -uo pipefail
source "$1"
cd "$(mktemp -d)" && touch fw.srd records.csv
# A ferrolink that lists two master modules and two serial ports, as the real one prints them.
mkdir bin && cat >bin/ferrolink <<'EOF'
#!/bin/sh
cat <<'LIST'
Master modules:
  /dev/hidraw3 (hidraw, 10c4:83b4, serial number F00123, ID F00123, input report 64 bytes, output report 64 bytes)
  /dev/hidraw5 (hidraw, 10c4:83b4, serial number none, ID 1-1_4, input report 64 bytes, output report 64 bytes)
Serial ports:
  COM3  /dev/ttyS2
  COM7  /dev/ttyUSB0
LIST
EOF
chmod +x bin/ferrolink && PATH=$PWD/bin:$PATH
status=0
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _ferrolink
  if [ "${COMPREPLY[*]}" != "$want" ]; then
    echo "FAIL: '$*' completes to '${COMPREPLY[*]}', expected '$want'"
    status=1
  fi
}
expect 'list send poll image flash gateway --help --version' ferrolink ''
expect 'poll' ferrolink po
expect '--count --csv' ferrolink poll --c
expect '--exit-on-unplug' ferrolink poll --e
expect '--append' ferrolink poll --ap
expect 'check make' ferrolink image ''
expect 'fw.srd' ferrolink image check f
expect 'fw.srd' ferrolink flash f
expect '--port' ferrolink flash fw.srd --p
expect 'COM3 COM7' ferrolink flash fw.srd --port C
expect '/dev/ttyUSB0' ferrolink flash fw.srd --port /dev/ttyU
expect 'epoch' ferrolink poll --time e
expect 'lf' ferrolink poll --line-ending l
expect '115200 19200 1200' ferrolink flash fw.srd --baud 1
expect 'F00123 1-1_4' ferrolink gateway --master ''
expect '1-1_4' ferrolink gateway --master 1
expect '--time' ferrolink poll --ti
expect 'records.csv' ferrolink poll --csv r
expect '' ferrolink poll --slave ''
expect '--discovery-prefix' ferrolink gateway --d
expect 'records.csv' ferrolink gateway --password-file r
expect '--master --metrics' ferrolink gateway --m
expect '' ferrolink gateway --metrics ''
expect '' ferrolink gateway --broker ''
expect '--pace' ferrolink gateway --pac
expect 'answers' ferrolink gateway --pace a
[ $status -eq 0 ] && echo "completion: all cases pass"
exit $status
