#!/usr/bin/env bash
# ferrolink gateway's figures against ferrolink-sim and Debian's mosquitto on a free loopback
# port: (a) the latency from a module cycle's last answer leaving the simulator to the broker
# delivering the cycle's state message to a subscriber, p50 and p99 over CYCLES cycles of one
# master, with the time a round of all its slaves takes; (b) the gateway's CPU (user and system
# time from /proc over CPU_SECONDS, as % of one core) and resident memory with MASTERS masters
# of SLAVES slaves each, in all and per master.
# Usage: bench/gateway_bench.sh [BUILD-DIR]   (needs mosquitto, mosquitto-clients, python3)
# Settings: CYCLES (default 300), SLAVES (8), MASTERS (1; the simulator's --masters for the
#           CPU and memory, the latency is one master's), CPU_SECONDS (60),
#           GATEWAY_OPTIONS and SIM_OPTIONS added to the gateway's and the simulator's command
#           lines (e.g. GATEWAY_OPTIONS="--pace answers" SIM_OPTIONS="--answer-delay 20").
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=loopback_broker.sh
. "$(dirname "$0")/loopback_broker.sh"

build=$(cd "${1:-build}" && pwd)
cycles=${CYCLES:-300}
slaves=${SLAVES:-8}
masters=${MASTERS:-1}
cpu_seconds=${CPU_SECONDS:-60}
read -r -a gateway_options <<<"${GATEWAY_OPTIONS:-}"
read -r -a sim_options <<<"${SIM_OPTIONS:-}"
ferrolink=$build/ferrolink/ferrolink
sim=$build/sim/ferrolink-sim
prefix=ferrolink
# Every cycle has this long at most, the default pace's 100 ms ticks and answer limits included.
cycle_limit_s=3

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
  exec 2>/dev/null # no word from the shell about the processes it kills
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$(free_port)
write_broker_config "$work/mosquitto.conf" "$port"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)

# Waits up to the given seconds for a command to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  echo "gave up waiting for: $*" >&2
  return 1
}
listening() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
has_lines() { [ "$(grep -c "$2" "$1" 2>/dev/null)" -ge "$3" ]; }
# As has_lines for the run's states, ending the script when the gateway has ended.
has_states() {
  if ! kill -0 "$gateway_pid" 2>/dev/null; then
    echo "the gateway ended:" >&2
    cat "$work/$1.gateway" >&2
    exit 1
  fi
  has_lines "$work/$1.states" "$2" "$3"
}
wait_for 10 listening

sim_slaves=()
for address in $(seq "$slaves"); do sim_slaves+=(--slave "$address"); done

# Starts the simulator (extra options first) and the gateway over all slaves, with a
# subscriber stamping each state message's arrival with the wall clock. Sets sim_pid,
# gateway_pid and sub_pid; the states go to $1.states.
start_run() {
  local name=$1
  shift
  "$sim" "$@" "${sim_slaves[@]}" "${sim_options[@]}" >"$work/$name.sim" 2>"$work/$name.log" &
  sim_pid=$!
  pids+=("$sim_pid")
  wait_for 10 has_lines "$work/$name.sim" 'master module at' 1
  stdbuf -oL mosquitto_sub -h 127.0.0.1 -p "$port" -t "$prefix/+/+/state" \
    -t "$prefix/+/slave/+/state" -F '%U %t %p' >"$work/$name.states" 2>/dev/null &
  sub_pid=$!
  pids+=("$sub_pid")
  "$ferrolink" gateway --broker "mqtt://127.0.0.1:$port" --slaves "1-$slaves" --no-discovery \
    --topic-prefix "$prefix" "${gateway_options[@]}" 2>"$work/$name.gateway" &
  gateway_pid=$!
  pids+=("$gateway_pid")
}
stop_run() {
  kill -9 "$gateway_pid" "$sim_pid" "$sub_pid" 2>/dev/null || true
  wait "$gateway_pid" "$sim_pid" "$sub_pid" 2>/dev/null || true
}

options="${GATEWAY_OPTIONS:+, gateway $GATEWAY_OPTIONS}${SIM_OPTIONS:+, simulator $SIM_OPTIONS}"
echo "== (a) latency: one master, $slaves slaves, $cycles cycles$options"
start_run latency --timed-log
wait_for $((cycles * cycle_limit_s)) has_states latency '"status":"ok"' "$cycles"
stop_run
python3 - "$work/latency.log" "$work/latency.states" "$cycles" "$slaves" <<'PY'
import bisect, json, re, statistics, sys

log, states, wanted, slaves = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
report = re.compile(r"^ferrolink-sim: (\d+\.\d+) (output|input) report 01 ([0-9a-f ]*)$")

def text(hex_bytes):
    return bytes.fromhex(hex_bytes).split(b"\0")[0].decode("latin-1").strip()

# The time each cycle's last answer left: the master's after its bare #ssi, a slave's after
# #rmt_#pwr (the slave named by the #snd before it).
last_answers = {}  # module key -> sorted times
request, target = "", None
for line in open(log, errors="replace"):
    match = report.match(line.rstrip("\n"))
    if not match:
        continue
    at, direction, payload = float(match[1]), match[2], text(match[3])
    if direction == "output":
        request = payload
        if payload.startswith("#snd "):
            target = payload.split()[1]
        continue
    if not payload:
        continue
    if request == "#ssi":
        last_answers.setdefault("master", []).append(at)
    elif request == "#rmt_#pwr" and target:
        last_answers.setdefault(f"slave/{target}", []).append(at)
    request = ""  # one answer per request

latencies = {"master": [], "slave": []}
rounds = []
previous_first_slave = None
for line in open(states, errors="replace"):
    arrived, topic, payload = line.rstrip("\n").split(" ", 2)
    arrived = float(arrived)
    state = json.loads(payload)
    if state.get("status") != "ok":
        continue
    key = "master" if topic.endswith("/master/state") else "slave/" + topic.split("/")[-2]
    times = last_answers.get(key, [])
    at = bisect.bisect_right(times, arrived)
    if at == 0:
        continue
    latencies["master" if key == "master" else "slave"].append((arrived - times[at - 1]) * 1000)
    if key == "slave/1":
        if previous_first_slave is not None:
            rounds.append(arrived - previous_first_slave)
        previous_first_slave = arrived

def percentile(values, p):
    ordered = sorted(values)
    return ordered[max(0, -(-len(ordered) * p // 100) - 1)]

print(f"{'cycles':<14} {'count':>6} {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8}")
for kind, values in latencies.items():
    if values:
        print(f"{kind:<14} {len(values):>6} {percentile(values, 50):>8.2f} "
              f"{percentile(values, 99):>8.2f} {max(values):>8.2f}")
every = latencies["master"] + latencies["slave"]
if len(every) < wanted:
    sys.exit(f"only {len(every)} cycles paired with their last answer, {wanted} wanted")
print(f"{'all':<14} {len(every):>6} {percentile(every, 50):>8.2f} "
      f"{percentile(every, 99):>8.2f} {max(every):>8.2f}")
if rounds:
    print(f"a round of the master and {slaves} slaves: median {statistics.median(rounds) * 1000:.0f} ms "
          f"over {len(rounds)} rounds")
PY

echo "== (b) CPU and memory: $masters master(s) x $slaves slaves over $cpu_seconds s$options"
start_run load --masters "$masters"
# Warmed up once every master has finished a few cycles.
wait_for 60 has_states load '/master/state' $((masters * 3))
ticks() { awk '{ print $14 + $15 }' "/proc/$gateway_pid/stat"; }
before=$(ticks)
sleep "$cpu_seconds"
after=$(ticks)
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$gateway_pid/status")
found=$(cut -d' ' -f2 "$work/load.states" | cut -d/ -f2 | sort -u | wc -l)
stop_run
[ "$found" -eq "$masters" ] || { echo "the gateway published for $found masters, not $masters" >&2; exit 1; }
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$cpu_seconds" -v rss="$rss" \
  -v m="$masters" 'BEGIN {
  cpu = 100 * t / hz / s
  printf "%-14s %12s %12s\n", "", "CPU % core", "RSS KiB"
  printf "%-14s %12.2f %12d\n", "gateway", cpu, rss
  printf "%-14s %12.2f %12d\n", "per master", cpu / m, rss / m }'
