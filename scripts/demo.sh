#!/usr/bin/env bash
# Installs what is missing, builds, and starts Linkpanel. Without a display it runs under
# Xvfb for a few seconds and saves a screenshot of the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/linkpanel/linkpanel
fi

shot="$PWD/build/linkpanel-screenshot.png"
xvfb-run -a -s "-screen 0 1024x768x24" \
  build/tools/xscreenshot "$shot" 3000 build/linkpanel/linkpanel
echo "Screenshot: $shot"
