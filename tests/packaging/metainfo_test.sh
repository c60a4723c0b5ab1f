#!/usr/bin/env bash
# Checks the AppStream metainfo files given as arguments with appstreamcli, offline and
# pedantic: errors, warnings and pedantic notes fail. Each must name the project's version as
# its newest release. Exits 77 without the tool.
# Usage: metainfo_test.sh VERSION FILE...
set -euo pipefail

if ! command -v appstreamcli >/dev/null; then
  echo "appstreamcli is missing (package appstream)"
  exit 77
fi
[ $# -gt 1 ] || { echo "usage: metainfo_test.sh VERSION FILE..."; exit 1; }
version=$1
shift

status=0
appstreamcli validate --pedantic --no-net --explain "$@" || status=1
for file in "$@"; do
  newest=$(sed -n 's:.*<release version="\([^"]*\)" date="[0-9-]*"/>.*:\1:p' "$file" | head -n 1)
  if [ "$newest" != "$version" ]; then
    echo "FAIL: $file: newest release '$newest', expected $version"
    status=1
  fi
done
exit "$status"
