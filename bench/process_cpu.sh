# shellcheck shell=bash
# Sourced by the benchmarks that measure a running program's CPU use.

# process_cpu_percent PID SECONDS: the percent of one core the process used over the next
# SECONDS (user and system time from /proc, in the kernel's clock ticks).
process_cpu_percent() {
  local pid=$1 seconds=$2 before after
  before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  sleep "$seconds"
  after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
    'BEGIN { printf "%.2f", 100 * t / hz / s }'
}
