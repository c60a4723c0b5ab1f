#!/usr/bin/env bash
# Checks the AppStream metainfo files given as arguments with appstreamcli, offline; errors
# and warnings fail. Exits 77 without the tool.
set -euo pipefail

if ! command -v appstreamcli >/dev/null; then
  echo "appstreamcli is missing (package appstream)"
  exit 77
fi
[ $# -gt 0 ] || { echo "no metainfo files given"; exit 1; }

appstreamcli validate --no-net --explain "$@"
