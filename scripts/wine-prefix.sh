#!/usr/bin/env bash
# Makes the wine prefix <dir> once, for the Windows builds' tests. With "null" as second
# argument, wine's null graphics driver: programs under it make windows without a display.
# Usage: scripts/wine-prefix.sh <dir> [null]
set -euo pipefail
prefix=$(realpath -m "$1")
graphics=${2:-}
# shellcheck source=scripts/wine-windows.sh
. "$(dirname "$0")/wine-windows.sh"
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono and no Gecko: the prefix set-up would offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A new wine version updates the prefix at its first start; make it afresh here instead, as
# the update runs without the display it needs.
made_by="$("$wine" --version), graphics driver ${graphics:-default}, Arial as Liberation Sans"
[ "$(cat "$prefix/.made-by" 2>/dev/null)" = "$made_by" ] && exit 0
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
# Without a display the set-up spins and never finishes. Windows has Arial, which wine lacks:
# its metric twin Liberation Sans stands in, as fontconfig makes it do on Linux. Without it,
# text in a font the prefix lacks (the "Verlauf" window's) falls back to a serif of other
# metrics.
if ! xvfb-run -a sh -c '"$1" wineboot --init && { [ -z "$3" ] ||
    "$1" reg add "HKCU\Software\Wine\Drivers" /v Graphics /d "$3" /f; } &&
    "$1" reg add "HKCU\Software\Wine\Fonts\Replacements" /v Arial /d "Liberation Sans" /f &&
    "$2" -w' \
  sh "$wine" "$wineserver" "$graphics" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  exit 1
fi
echo "$made_by" >"$prefix/.made-by"
