# shellcheck shell=bash
# Sourced by the gateway's benchmarks: a free loopback port and a configuration for Debian's
# mosquitto on it, anonymous and without persistence.

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# write_broker_config FILE PORT
write_broker_config() {
  {
    echo "listener $2 127.0.0.1"
    echo "allow_anonymous true"
    # Without it the broker holds a small message to a subscriber back until the one before
    # was acknowledged (Nagle), which put up to 30 ms onto the answer-to-subscriber time.
    echo "set_tcp_nodelay true"
    echo "persistence false"
    # As root the broker would drop to the user mosquitto, who cannot read this directory.
    [ "$(id -u)" = 0 ] && echo "user root"
  } >"$1"
}
