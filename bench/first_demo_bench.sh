#!/usr/bin/env bash
# How long a new user waits for the demo: clones the repository's committed HEAD into a
# temporary directory, runs the README's first command there (no compiler cache, no earlier
# build) and prints the seconds until both windows show, and until the demo has ended.
# Usage: bench/first_demo_bench.sh [repository]   (default: this checkout)
set -euo pipefail
repo=$(cd "${1:-$(dirname "$0")/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/clone"
start=$(date +%s.%N)
shown=""
while IFS= read -r line; do
  echo "$line"
  if [ -z "$shown" ] && [ "$line" = "Both windows shown" ]; then
    shown=$(date +%s.%N)
  fi
done < <(cd "$work/clone" && env -u CCACHE_DIR -u CMAKE_CXX_COMPILER_LAUNCHER scripts/demo.sh 2>&1)
end=$(date +%s.%N)
[ -n "$shown" ] || { echo "the windows never showed"; exit 1; }
awk -v start="$start" -v shown="$shown" -v end="$end" -v cores="$(nproc)" 'BEGIN {
  printf "windows shown after %.0f s, demo ended after %.0f s (%d cores)\n",
         shown - start, end - start, cores }'
