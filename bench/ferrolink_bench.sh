#!/usr/bin/env bash
# ferrolink's figures: four modules flashed in parallel against ferrolink-sim paced at 115200
# baud next to the wire time of one; the time `ferrolink --help` takes; the write calls `poll`
# makes per record (strace).
# Usage: bench/ferrolink_bench.sh [BUILD-DIR] [RUNS]    (needs python3 and strace)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
ferrolink=$build/ferrolink/ferrolink
sim=$build/sim/ferrolink-sim
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work
cd "$work"

python3 - <<'PY'
import random
random.seed(5)
data = bytes(random.randrange(256) for _ in range(15360))
open('fw.srd', 'wb').write(data + (sum(data) & 0xFFFFFFFF).to_bytes(4, 'little'))
PY

# The wire time of one update: 30 pages of marker, page number, hex text, checksum and page
# number at 10 bits a byte.
wire=$(python3 -c 'print(30 * (4 + 1 + 1024 + 6 + 1) * 10 / 115200)')

echo "== four modules in parallel, 115200 baud, paced (wire time of one: ${wire} s)"
for _ in $(seq "$runs"); do
  ports=()
  pids=()
  for n in 1 2 3 4; do
    "$sim" --no-master --serial 115200 --bootloader --pace >"sim$n.log" 2>&1 &
    pids+=($!)
  done
  for n in 1 2 3 4; do
    for _ in $(seq 50); do grep -q 'serial module at' "sim$n.log" && break; sleep 0.1; done
    ports+=(--port "$(grep -o '/dev/pts/[0-9]*' "sim$n.log" | head -1)")
  done
  start=$(date +%s.%N)
  "$ferrolink" flash fw.srd "${ports[@]}" --json >flash.jsonl
  end=$(date +%s.%N)
  # The transfer: from the first port's first page frame to the last port's last verdict, as
  # the ports report their own transfer times from the start of each.
  python3 - "$start" "$end" "$wire" <<'PY'
import json, sys
start, end, wire = map(float, sys.argv[1:])
done = [json.loads(l)["seconds"] for l in open("flash.jsonl") if '"done"' in l]
assert len(done) == 4, "not every port finished"
slowest = max(done)
print(f"whole command {end - start:.3f} s; slowest port's transfer {slowest:.3f} s = "
      f"{slowest / wire:.3f} x wire time (limit 1.15)")
PY
  for pid in "${pids[@]}"; do kill "$pid"; done
  wait 2>/dev/null || true
  pids=()
done

echo "== ferrolink --help, $((runs * 10)) starts"
python3 - "$ferrolink" "$((runs * 10))" <<'PY'
import subprocess, sys, time
times = []
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    subprocess.run([sys.argv[1], "--help"], stdout=subprocess.DEVNULL, check=True)
    times.append(time.perf_counter() - t)
times.sort()
print(f"median {times[len(times) // 2] * 1000:.1f} ms, slowest {times[-1] * 1000:.1f} ms (limit 30 ms)")
PY

echo "== write calls per poll record (strace)"
"$sim" --slave 1 >master.log 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q 'master module at' master.log && break; sleep 0.1; done
for target in records.csv -; do
  strace -f -qq -e trace=write,writev,pwrite64 -o trace.txt \
    "$ferrolink" poll --slave 1 --count 6 --csv "$target" >stdout.csv
  [ "$target" = - ] && file=stdout.csv || file=records.csv
  records=$(($(wc -l <"$file") - 1))
  carrying=$(grep -c 'write(.*"20[0-9][0-9]-' trace.txt || true)
  echo "--csv $target: $records records, $carrying write calls that carry a record:"
  grep 'write(.*"20[0-9][0-9]-' trace.txt | sed 's/^/  /' | cut -c1-110
done
