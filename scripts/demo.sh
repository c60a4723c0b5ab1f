#!/usr/bin/env bash
# Installs what is missing, builds, and starts Linkpanel and Pageflash. ferrolink-sim stands in
# for the modules: a master module with two slaves that answer (the first one's signal fading
# and recovering) and one that does not, and a
# module on a pseudo-terminal that Pageflash's settings name as its port. Without a display both
# programs run under Xvfb, where scripts/demo-session.sh drives them and saves screenshots.
#
# Everything runs in a temporary folder of its own, which is also the programs' runtime
# directory: a Linkpanel or simulator the user already runs is neither reached nor disturbed,
# and two demos can run at once. Ctrl+C or a failure ends whatever the demo started and
# removes the folder.
set -euo pipefail
cd "$(dirname "$0")/.."

# Seconds to wait for the simulator and for the private X display.
limit=${DEMO_WAIT_LIMIT:-30}

work=$(mktemp -d)
# Ends every process started in the background, the last started first: the session ends its
# programs while their display still runs. Taken from the shell's own list of them, which also
# holds one started just before Ctrl+C came.
end_demo() {
  local status=$? jobs i
  trap - EXIT INT TERM
  jobs=($(jobs -p))
  for ((i = ${#jobs[@]} - 1; i >= 0; i--)); do
    kill "${jobs[i]}" 2>/dev/null || true
    wait "${jobs[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}
trap end_demo EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

scripts/install-deps.sh --demo
# Only what the demo runs; the test command builds the rest into the same tree. A second demo
# started meanwhile waits here rather than building into the same tree at the same time.
mkdir -p build
exec {build_lock}>>build/demo-build.lock
if ! flock --nonblock "$build_lock"; then
  echo "demo: another demo is building; this one builds when it is done"
  flock "$build_lock"
fi
scripts/build.sh build -- linkpanel pageflash ferrolink-sim xscreenshot
flock --unlock "$build_lock"

# Linkpanel finds the simulator's socket and its own single-instance guard here. A Wayland
# display named relative to the user's runtime directory is named by its full path instead.
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ]; then
  export WAYLAND_DISPLAY="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$WAYLAND_DISPLAY"
fi
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '[Schnittstelle]\nPort=1\n' >"$work/config.ini" # Pageflash's, in its working directory

build/sim/ferrolink-sim --fading 1 --slave 2 --absent 3 \
  --serial 38400 --register "$work/config.ini" --com 1 >"$work/sim.log" 2>&1 &
simulator=$!
deadline=$((SECONDS + limit))
until grep -q 'serial module at' "$work/sim.log"; do
  if ! kill -0 "$simulator" 2>/dev/null; then
    cat "$work/sim.log"
    echo "demo: ferrolink-sim ended before it offered its modules" >&2
    exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    cat "$work/sim.log"
    echo "demo: ferrolink-sim did not offer its serial module within $limit s" >&2
    exit 1
  fi
  sleep 0.1
done
cat "$work/sim.log"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  build/linkpanel/linkpanel &
  linkpanel=$!
  (cd "$work" && exec "$OLDPWD/build/pageflash/pageflash") &
  # Until both windows are closed; Ctrl+C ends them.
  wait "$linkpanel" $! || true
  exit 0
fi

# A display of its own: Xvfb picks a free number and writes it to the descriptor given. In a
# session of its own, so that Ctrl+C does not end it under the programs: the demo ends it last.
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
deadline=$((SECONDS + limit))
until [ -s "$work/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
    cat "$work/xvfb.log" >&2
    echo "demo: Xvfb did not start a display within $limit s" >&2
    exit 1
  fi
  sleep 0.1
done
# In the background, so that Ctrl+C or SIGTERM reaches the end of the demo at once.
DISPLAY=:$(head -n 1 "$work/display") scripts/demo-session.sh "$work" "$PWD/build" &
wait $!
