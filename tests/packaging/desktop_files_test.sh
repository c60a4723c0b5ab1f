#!/usr/bin/env bash
# Checks the desktop files given as arguments with desktop-file-validate; warnings fail too,
# as menus may skip or misplace an entry that has them. Exits 77 without the tool.
set -euo pipefail

if ! command -v desktop-file-validate >/dev/null; then
  echo "desktop-file-validate is missing (package desktop-file-utils)"
  exit 77
fi
[ $# -gt 0 ] || { echo "no desktop files given"; exit 1; }

status=0
for file in "$@"; do
  if ! report=$(desktop-file-validate --no-hints "$file" 2>&1) || [ -n "$report" ]; then
    printf '%s\n%s\n' "$file" "$report"
    status=1
  fi
done
exit "$status"
