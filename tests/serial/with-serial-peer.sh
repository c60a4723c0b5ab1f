#!/bin/sh
# Runs a command while tests/serial/serial_peer.py answers on a pseudo-terminal that wine takes
# for COM<port>, with FERROLINK_PEER_PORT=<port> in its environment:
#   with-serial-peer.sh DOSDEVICES PORT COMMAND...
# Both are stopped after a time limit whatever happens.
set -u
dosdevices=$1
port=$2
shift 2
limit=60

ready=$(mktemp)
python3 "$(dirname "$0")/serial_peer.py" "$dosdevices/com$port" "$limit" >"$ready" &
peer=$!
waited=0
until grep -q ready "$ready"; do
  if ! kill -0 "$peer" 2>/dev/null || [ "$waited" -ge 100 ]; then
    echo "the serial peer did not start" >&2
    kill "$peer" 2>/dev/null
    rm -f "$ready"
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done

FERROLINK_PEER_PORT=$port timeout "$limit" "$@"
status=$?
kill "$peer" 2>/dev/null
wait "$peer" 2>/dev/null
rm -f "$ready" "$dosdevices/com$port"
exit "$status"
