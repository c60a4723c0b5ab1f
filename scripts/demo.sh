#!/usr/bin/env bash
# Installs what is missing, builds, and starts Linkpanel and Pageflash. ferrolink-sim stands in
# for the modules: a master module with two slaves that answer (the first one's signal fading
# and recovering) and one that does not, and a
# module on a pseudo-terminal that Pageflash's settings name as its port. Without a display both
# programs run under Xvfb, where scripts/demo-session.sh drives them and saves screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only what the demo runs; the test command builds the rest into the same tree.
scripts/build.sh build -- linkpanel pageflash ferrolink-sim xscreenshot

work=$(mktemp -d) # Pageflash's working directory, with the config.ini it reads
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
printf '[Schnittstelle]\nPort=1\n' >"$work/config.ini"

build/sim/ferrolink-sim --fading 1 --slave 2 --absent 3 \
  --serial 38400 --register "$work/config.ini" --com 1 >"$work/sim.log" &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q 'serial module at' "$work/sim.log" && break
  kill -0 "$simulator" 2>/dev/null || { cat "$work/sim.log"; exit 1; }
  sleep 0.1
done
cat "$work/sim.log"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  build/linkpanel/linkpanel &
  (cd "$work" && exec "$OLDPWD/build/pageflash/pageflash")
  wait
  exit
fi

xvfb-run -a -s "-screen 0 1280x800x24" scripts/demo-session.sh "$work" "$PWD/build"
