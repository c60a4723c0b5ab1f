#!/usr/bin/env bash
# Runs the demo's session script on an X display of its own with stand-ins for the programs
# that never show their windows, and checks that it ends, non-zero, with a message naming the
# window it waited for, and that it ends the programs it started. Exits 77 without Xvfb or
# xdotool.
# Usage: demo_session_test.sh SESSION_SCRIPT
set -euo pipefail
session=$1

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (packages xvfb, xdotool)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 640x480x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  cat "$work/xvfb.log"
  echo "FAIL: Xvfb did not start"
  exit 1
fi
display=:$(head -n 1 "$work/display")

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the session with both programs replaced by a script that notes its process id and then
# runs $2; after $4 seconds (0: never) the session is sent SIGTERM. The session must end with
# a non-zero status and say $5 on its standard error.
run_case() {
  local name=$1 program=$2 limit=$3 term_after=$4 expected=$5
  local dir="$work/$name" status=0
  mkdir -p "$dir/build/linkpanel" "$dir/build/pageflash" "$dir/pageflash-dir"
  for fake in "$dir/build/linkpanel/linkpanel" "$dir/build/pageflash/pageflash"; do
    printf '#!/bin/sh\necho $$ >>"%s/pids"\n%s\n' "$dir" "$program" >"$fake"
    chmod +x "$fake"
  done
  DISPLAY=$display DEMO_WAIT_LIMIT=$limit "$session" "$dir/pageflash-dir" "$dir/build" \
    2>"$dir/stderr" &
  local pid=$! waited=0
  # A hang is what this test is about: every case ends well within 30 s (at its limit of 2 s,
  # at once, or on SIGTERM), so a session still running then does not end by itself.
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 300 ]; do
    [ "$waited" -eq $((term_after * 10)) ] && [ "$term_after" -gt 0 ] && kill -TERM "$pid"
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name: the session did not end by itself"
    kill "$pid"
  fi
  wait "$pid" || status=$?
  echo "$name: exit status $status; $(cat "$dir/stderr")"
  if [ "$status" -eq 0 ]; then
    fail "$name: the session ended with status 0"
  fi
  [ -z "$expected" ] || grep -qF -- "$expected" "$dir/stderr" || fail "$name: no message '$expected'"
  [ "$(wc -l <"$dir/pids" 2>/dev/null || echo 0)" -eq 2 ] || fail "$name: not both programs started"
  while read -r pid; do
    if kill -0 "$pid" 2>/dev/null; then
      fail "$name: program $pid still runs after the session"
      kill "$pid"
    fi
  done <"$dir/pids"
}

run_case never-shows-a-window 'exec sleep 600' 2 0 \
  'the window "USB - Linkpanel" did not appear within 2 s'
run_case ends-at-once 'exit 3' 60 0 \
  'the window "USB - Linkpanel" did not appear: its program ended'
run_case terminated-while-waiting 'exec sleep 600' 60 2 '' # no message: it was told to end

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "the session ends and takes its programs with it"
