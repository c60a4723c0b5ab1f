#!/usr/bin/env bash
# ferrolink gateway's figures against ferrolink-sim and Debian's mosquitto on a free loopback
# port: (a) the latency from a module cycle's last answer leaving the simulator to the broker
# delivering the cycle's state message to a subscriber, p50 and p99 over CYCLES cycles of one
# master, with the time a round of all its slaves takes; (b) the gateway's CPU (user and system
# time from /proc over CPU_SECONDS, as % of one core) and resident memory with MASTERS masters
# of SLAVES slaves each, in all and per master; (c) fairness: each module's cycle rate over
# FAIR_SECONDS without commands and with COMMAND_RATE commands a second switching slave 1's
# first output, and how long a command takes to reach the module, next to a round's time.
# Usage: bench/gateway_bench.sh [BUILD-DIR]   (needs mosquitto, mosquitto-clients, python3)
# Settings: CYCLES (default 300), SLAVES (8), MASTERS (1; the simulator's --masters for the
#           CPU and memory, the latency is one master's), CPU_SECONDS (60), FAIR_SECONDS (60),
#           COMMAND_RATE (20),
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
fair_seconds=${FAIR_SECONDS:-60}
command_rate=${COMMAND_RATE:-20}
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

echo "== (c) fairness: one master, $slaves slaves, $fair_seconds s without commands, then" \
  "$fair_seconds s with $command_rate commands/s on slave 1's out1$options"
start_run fairness --timed-log
wait_for 60 has_states fairness '/master/state' 3
master_id=$(head -1 "$work/fairness.states" | cut -d' ' -f2 | cut -d/ -f2)
quiet_from=$(date +%s.%N)
sleep "$fair_seconds"
busy_from=$(date +%s.%N)
# Each command's wall-clock time and payload, one line each, as it goes to the broker.
python3 - "$port" "$prefix/$master_id/slave/1/out1/set" "$command_rate" "$fair_seconds" \
  >"$work/fairness.commands" <<'PY'
import subprocess, sys, time

port, topic, rate, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
publisher = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-t", topic, "-l"],
                             stdin=subprocess.PIPE, text=True)
start = time.time()
for n in range(int(rate * seconds)):
    time.sleep(max(0.0, start + n / rate - time.time()))
    payload = "ON" if n % 2 == 0 else "OFF"
    print(f"{time.time():.6f} {payload}", flush=True)
    publisher.stdin.write(payload + "\n")
    publisher.stdin.flush()
publisher.stdin.close()
publisher.wait()
PY
busy_to=$(date +%s.%N)
sleep "$cycle_limit_s" # the last command on its way to the module
stop_run
python3 - "$work/fairness.states" "$work/fairness.log" "$work/fairness.commands" \
  "$quiet_from" "$busy_from" "$busy_to" <<'PY'
import bisect, collections, json, re, statistics, sys

states, log, commands = sys.argv[1:4]
quiet_from, busy_from, busy_to = map(float, sys.argv[4:7])

# Cycles a second of each module without and with the commands: from its first to its last
# good cycle in each span, so that a span's edges do not count.
times = {"without": collections.defaultdict(list), "with": collections.defaultdict(list)}
for line in open(states, errors="replace"):
    arrived, topic, payload = line.rstrip("\n").split(" ", 2)
    arrived = float(arrived)
    if json.loads(payload).get("status") != "ok":
        continue
    module = "master" if topic.endswith("/master/state") else "slave " + topic.split("/")[-2]
    if quiet_from <= arrived < busy_from:
        times["without"][module].append(arrived)
    elif busy_from <= arrived < busy_to:
        times["with"][module].append(arrived)

def rate(spans):
    return (len(spans) - 1) / (spans[-1] - spans[0]) if len(spans) > 1 else 0.0

def order(module):
    return (0, 0) if module == "master" else (1, int(module.split()[1]))

ok = True
print(f"{'module':<10} {'cycles/s without':>17} {'cycles/s with':>14} {'with/without':>13}")
for module in sorted(times["without"], key=order):
    without = rate(times["without"][module])
    with_commands = rate(times["with"][module])
    share = 100 * with_commands / without if without else 0.0
    print(f"{module:<10} {without:>17.3f} {with_commands:>14.3f} {share:>12.0f}%")
    if module != "slave 1" and share < 90:
        ok = False

# From each command to the next request that writes slave 1's outputs, which carries the
# newest command for them.
report = re.compile(r"^ferrolink-sim: (\d+\.\d+) output report 01 ([0-9a-f ]*)$")
writes = []
for line in open(log, errors="replace"):
    match = report.match(line.rstrip("\n"))
    if match:
        text = bytes.fromhex(match[2]).split(b"\0")[0].decode("latin-1").strip()
        if text.startswith("#prt 1,"):
            writes.append(float(match[1]))
delays = []
for line in open(commands):
    sent = float(line.split()[0])
    at = bisect.bisect_left(writes, sent)
    if at < len(writes):
        delays.append((writes[at] - sent) * 1000)
delays.sort()
if not delays:
    sys.exit("no command reached the module")
p99 = delays[max(0, -(-len(delays) * 99 // 100) - 1)]
def median_gap_ms(times):
    return statistics.median(b - a for a, b in zip(times, times[1:])) * 1000
print(f"command to the module: {len(delays)} commands, p50 {statistics.median(delays):.0f} ms, "
      f"p99 {p99:.0f} ms, max {delays[-1]:.0f} ms; without commands a round takes (median) "
      f"{median_gap_ms(times['without']['slave 1']):.0f} ms, a module's cycle "
      f"{median_gap_ms(sorted(t for spans in times['without'].values() for t in spans)):.0f} ms")
print("every other module kept at least 90 % of its rate" if ok else
      "A MODULE FELL BELOW 90 % OF ITS RATE")
sys.exit(0 if ok else 1)
PY
