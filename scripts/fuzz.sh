#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UBSan included) and
# runs each one: [runs] runs of [seconds-per-run] seconds over the repository's seed corpus
# and a working corpus in the build tree, which keeps the new inputs the runs find. Prints per
# target the executions, the crashes (inputs kept under <build-dir>/fuzz/crashes/) and the
# coverage in edges. Exits 1 when any run crashed.
# Usage: scripts/fuzz.sh [seconds-per-run] [runs] [build-dir] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
runs=${2:-1}
build_dir=${3:-build-fuzz}
targets=(responselinering pollingsequencer discovery pagetransfer imagefile imagemaker inifile
  reportdescriptor simframes simmaster simserial)
[ $# -gt 3 ] && targets=("${@:4}")

# On Debian 12, libFuzzer and the sanitizer runtimes for clang 14 are in libclang-rt-14-dev.
scripts/install-deps.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFERROLINK_FUZZ=ON -DFERROLINK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target "${targets[@]/%/_fuzz}"

# A hang counts as a crash; undefined behaviour stops the run like a crash.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
work="$build_dir/fuzz"
failed=0
printf '%-18s %14s %8s %7s\n' target executions crashes edges
for target in "${targets[@]}"; do
  mkdir -p "$work/corpus/$target" "$work/crashes/$target" "$work/logs"
  executions=0
  crashes=0
  edges=0
  # Scripts and settings files of 256 bytes reach as many edges as those of 1 KB did, and run
  # several times faster; the image targets take whole image files and dumps.
  max_len=(-max_len=256)
  case $target in imagefile | imagemaker) max_len=() ;; esac
  for ((run = 1; run <= runs; run++)); do
    log="$work/logs/$target-$run.log"
    status=0
    "$work/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      "${max_len[@]}" -artifact_prefix="$work/crashes/$target/" \
      "$work/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    # The final statistics, or after a crash the last status line, give the executions.
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [ -n "$units" ] || units=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    executions=$((executions + ${units:-0}))
    cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$log" | tail -n 1)
    [ "${cov:-0}" -gt "$edges" ] && edges=$cov
    if [ "$status" -ne 0 ]; then
      crashes=$((crashes + 1))
      failed=1
      echo "$target: run $run crashed, see $log" >&2
    fi
  done
  printf '%-18s %14d %8d %7d\n' "$target" "$executions" "$crashes" "$edges"
done
exit "$failed"
