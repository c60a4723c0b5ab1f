#!/usr/bin/env bash
# Installs what is missing, builds, and starts Linkpanel. Where no module is plugged in, a
# simulated master module (two slaves that answer, one that does not) stands in for it.
# Without a display Linkpanel runs under Xvfb for a few seconds and a screenshot is saved.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
build/sim/ferrolink-sim --slave 1 --slave 2 --absent 3 &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true' EXIT

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  build/linkpanel/linkpanel
  exit
fi

shot="$PWD/build/linkpanel-screenshot.png"
xvfb-run -a -s "-screen 0 1024x768x24" \
  build/tools/xscreenshot "$shot" 4000 build/linkpanel/linkpanel
echo "Screenshot: $shot"
