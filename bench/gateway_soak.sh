#!/usr/bin/env bash
# ferrolink gateway over a long run against ferrolink-sim and Debian's mosquitto: the broker is
# killed and started again on its port every 5 minutes, the master module pulled and plugged
# in again every 2 minutes, slave 1's first output switched COMMAND_RATE times a second. Prints the gateway's resident memory after the first 5 minutes and
# at the end, the messages per topic, the state messages that went back in time within their
# topic, whether a command still switches the output at the end and whether the gateway still
# runs; exits 0 when all limits hold.
# Usage: bench/gateway_soak.sh [BUILD-DIR] [SECONDS]   (default 3600; needs mosquitto,
#        mosquitto-clients, python3)
# Settings: SOAK_TIME_SCALE=N divides every interval by N for a quick check (e.g. 10 with 400 s);
#           GATEWAY_OPTIONS and SIM_OPTIONS are added to the gateway's and the simulator's
#           command lines (e.g. GATEWAY_OPTIONS="--pace answers" SIM_OPTIONS="--answer-delay 20");
#           COMMAND_RATE (default 5) commands a second.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=loopback_broker.sh
. "$(dirname "$0")/loopback_broker.sh"

build=$(cd "${1:-build}" && pwd)
duration=${2:-3600}
scale=${SOAK_TIME_SCALE:-1}
command_rate=${COMMAND_RATE:-5}
read -r -a gateway_options <<<"${GATEWAY_OPTIONS:-}"
read -r -a sim_options <<<"${SIM_OPTIONS:-}"
ferrolink=$build/ferrolink/ferrolink
sim=$build/sim/ferrolink-sim

broker_every=$((300 / scale))
pull_every=$((120 / scale))
sample_every=$(((10 + scale - 1) / scale))
settle=$((300 / scale)) # memory counts from here on
unplugged_for=$((pull_every < 15 ? pull_every / 3 : 5))
rss_limit_kib=1024
prefix=ferrolink

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
touch "$work/sim.log"
broker_pid='' sim_pid='' gateway_pid='' sub_pid='' commands_pid=''
cleanup() {
  exec 2>/dev/null # no word from the shell about the processes it kills
  for pid in $commands_pid $sub_pid $gateway_pid $sim_pid $broker_pid; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$(free_port)
write_broker_config "$work/mosquitto.conf" "$port"

# Waits up to 10 s for a command to succeed.
wait_for() {
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  echo "gave up waiting for: $*" >&2
  return 1
}
listening() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }

start_broker() {
  mosquitto -c "$work/mosquitto.conf" >>"$work/mosquitto.log" 2>&1 &
  broker_pid=$!
  wait_for listening
}
offered() { [ "$(grep -c 'master module at' "$work/sim.log")" -gt "$1" ]; }
start_sim() {
  local before
  before=$(grep -c 'master module at' "$work/sim.log" || true)
  "$sim" --slave 1 --slave 2 --slave 3 --absent 4 "${sim_options[@]}" >>"$work/sim.log" 2>&1 &
  sim_pid=$!
  wait_for offered "$before"
}
stop() { kill -"$1" "$2" 2>/dev/null || true; wait "$2" 2>/dev/null || true; }

start_broker
# Every message with its arrival time, line by line so that nothing is lost at the end; it
# reconnects by itself when the broker comes back.
stdbuf -oL mosquitto_sub -h 127.0.0.1 -p "$port" -t "$prefix/#" -F '%U %t %p' \
  >"$work/messages.log" 2>"$work/sub.log" &
sub_pid=$!
start_sim
"$ferrolink" gateway --broker "mqtt://127.0.0.1:$port" --slaves 1-4 --topic-prefix "$prefix" \
  "${gateway_options[@]}" 2>"$work/gateway.log" &
gateway_pid=$!

# The commands go to the master's own topic, known from its first message.
has_master_id() { grep -q "^[0-9.]* $prefix/[^/]*/master/" "$work/messages.log"; }
wait_for has_master_id
master_id=$(grep -m1 "^[0-9.]* $prefix/[^/]*/master/" "$work/messages.log" | cut -d' ' -f2 | cut -d/ -f2)
out1_command=$prefix/$master_id/slave/1/out1/set
# ON and OFF in turn at the rate, through a publisher started again whenever the broker's
# restart ended it; the count of commands written goes to commands.count at the end.
python3 - "$port" "$out1_command" "$command_rate" "$work/commands.count" <<'PY' &
import signal, subprocess, sys, time

port, topic, rate, count_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
sent = 0
def stop(*_):
    open(count_file, "w").write(f"{sent}\n")
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
publisher = None
start = time.time()
while True:
    if publisher is None or publisher.poll() is not None:
        publisher = subprocess.Popen(
            ["mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-t", topic, "-l"],
            stdin=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    time.sleep(max(0.0, start + sent / rate - time.time()))
    try:
        publisher.stdin.write(("ON" if sent % 2 == 0 else "OFF") + "\n")
        publisher.stdin.flush()
        sent += 1
    except BrokenPipeError:
        publisher = None
        time.sleep(1)
PY
commands_pid=$!

echo "soak: $duration s, broker restarted every $broker_every s, module pulled every" \
  "$pull_every s for $unplugged_for s, memory every $sample_every s (counted from $settle s)"
start=$(date +%s)
next_broker=$broker_every next_pull=$pull_every next_sample=0
broker_restarts=0 pulls=0 alive=yes
while :; do
  now=$(($(date +%s) - start))
  [ "$now" -ge "$duration" ] && break
  if ! kill -0 "$gateway_pid" 2>/dev/null; then
    alive=no
    break
  fi
  if [ "$now" -ge "$next_sample" ]; then
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$gateway_pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "$now $rss" >>"$work/rss.log"
    next_sample=$((next_sample + sample_every))
  fi
  if [ "$now" -ge "$next_broker" ]; then
    stop 9 "$broker_pid"
    start_broker
    broker_restarts=$((broker_restarts + 1))
    next_broker=$((next_broker + broker_every))
  fi
  if [ "$now" -ge "$next_pull" ]; then
    stop TERM "$sim_pid"
    sleep "$unplugged_for"
    start_sim
    pulls=$((pulls + 1))
    next_pull=$((next_pull + pull_every))
  fi
  sleep 1
done
kill -0 "$gateway_pid" 2>/dev/null || alive=no
stop TERM "$commands_pid"
# A last command after all of them: OFF, then ON, each of which must come back as the output's
# state within a round of the slaves (the absent slave's time limits included).
out1_is() { [ "$(grep " $prefix/[^/]*/slave/1/out1 " "$work/messages.log" | tail -n 1 | cut -d' ' -f3)" = "$1" ]; }
switch_out1() {
  mosquitto_pub -h 127.0.0.1 -p "$port" -t "$out1_command" -m "$1"
  for _ in $(seq 300); do out1_is "$1" && return 0; sleep 0.1; done
  return 1
}
switch_out1 OFF || true
final_command_at=$(date +%s.%N)
switch_out1 ON || true

python3 - "$work" "$prefix" "$settle" "$rss_limit_kib" "$alive" "$broker_restarts" "$pulls" \
  "$final_command_at" <<'PY'
import collections, json, sys, time

work, prefix, settle, limit, alive, restarts, pulls, final_command_at = sys.argv[1:]
final_command_at = float(final_command_at)
settle, limit, restarts, pulls = int(settle), int(limit), int(restarts), int(pulls)
ok = True

samples = [tuple(map(int, line.split())) for line in open(f"{work}/rss.log")]
after = [kib for t, kib in samples if t >= settle]
if after:
    growth = after[-1] - after[0]
    held = growth <= limit
    ok &= held
    print(f"resident memory: {after[0]} KiB after {settle} s, {after[-1]} KiB at the end, "
          f"growth {growth:+d} KiB (limit {limit}): {'ok' if held else 'EXCEEDED'}")
    print(f"  lowest {min(after)} KiB, highest {max(after)} KiB over {len(after)} samples")
else:
    ok = False
    print(f"resident memory: no sample after {settle} s")

counts = collections.Counter()
last_out1 = None
backwards = collections.Counter()
last_elapsed = {}
last_state_time = 0.0
for line in open(f"{work}/messages.log", errors="replace"):
    parts = line.rstrip("\n").split(" ", 2)
    if len(parts) < 2:
        continue
    arrived, topic = float(parts[0]), parts[1]
    counts[topic] += 1
    if topic.endswith("/slave/1/out1"):
        last_out1 = (arrived, parts[2] if len(parts) > 2 else "")
    if topic.endswith("/state"):
        last_state_time = max(last_state_time, arrived)
        try:
            elapsed = json.loads(parts[2])["elapsed_ms"]
        except (IndexError, ValueError, KeyError, TypeError):
            print(f"  unreadable state on {topic}: {parts[2:]}")
            ok = False
            continue
        if topic in last_elapsed and elapsed < last_elapsed[topic]:
            backwards[topic] += 1
        last_elapsed[topic] = elapsed

# The master's ID names the simulator's socket path; shown once, not in every row.
masters = sorted({topic.split("/")[1] for topic in counts if topic.count("/") >= 2})
print("masters: " + ", ".join(f"<{n}> = {master}" for n, master in enumerate(masters, 1)))
def shown_topic(topic):
    parts = topic.split("/")
    if len(parts) >= 2 and parts[1] in masters:
        parts[1] = f"<{masters.index(parts[1]) + 1}>"
    return "/".join(parts)
print(f"{'topic':<30} {'messages':>9} {'out of order':>13}")
for topic in sorted(counts):
    shown = str(backwards[topic]) if topic.endswith("/state") else "-"
    print(f"{shown_topic(topic):<30} {counts[topic]:>9} {shown:>13}")
out_of_order = sum(backwards.values())
ok &= out_of_order == 0 and bool(last_elapsed)
print(f"state messages out of order: {out_of_order}")

gateway = open(f"{work}/gateway.log", errors="replace").read().splitlines()
def what(line):
    """What a line of the gateway says, without its name, a master's ID before a broker's news,
    or a reason."""
    text = line.split(": ", 1)[1] if ": " in line else line
    if text.startswith("master ") and ": " in text:
        text = text.split(": ", 1)[1]
    return text.split(":")[0]


said = collections.Counter(what(line) for line in gateway)
print(f"broker restarted {restarts} times, module pulled {pulls} times; the gateway said:")
for text, n in sorted(said.items()):
    print(f"  {n:>4} x {text}")
connected = sum(n for text, n in said.items() if text == "broker connected")
if connected < restarts + 1:
    ok = False
    print(f"  only {connected} broker connections for {restarts} restarts")
bound = sum(n for text, n in said.items() if text.startswith("master ") and text.endswith(" found"))
if bound < pulls + 1:
    ok = False
    print(f"  the module bound only {bound} times for {pulls} pulls")

print(f"commands sent: {open(f'{work}/commands.count').read().strip()}")
switched = last_out1 is not None and last_out1[0] > final_command_at and last_out1[1] == "ON"
ok &= switched
print("the last command switched slave 1's out1: " +
      (f"yes, after {last_out1[0] - final_command_at:.1f} s" if switched else "NO"))

quiet = time.time() - last_state_time
if quiet > 10:
    ok = False
print(f"last state message {quiet:.1f} s before the end")
print(f"gateway still running: {alive}")
ok &= alive == "yes"
print("all limits held" if ok else "LIMITS NOT HELD")
sys.exit(0 if ok else 1)
PY
