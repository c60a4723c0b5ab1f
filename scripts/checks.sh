# shellcheck shell=bash
# Sourced by the Windows tries: counts the checks of each try and prints its
# "<try>: N passed, N failed" line.
checks_passed=0
checks_failed=0
checks_failed_in_all=0

# check <what> <command...>: runs the command and counts it as passed when it succeeds; a
# failed one shows the command's output.
check() {
  local what=$1 output
  shift
  output=$(mktemp)
  if "$@" >"$output" 2>&1; then
    echo "ok      $what"
    checks_passed=$((checks_passed + 1))
  else
    echo "FAILED  $what"
    sed 's/^/        /' "$output"
    checks_failed=$((checks_failed + 1))
  fi
  rm -f "$output"
}

# end_try <name> [remark]: the try's line, then counting starts afresh for the next one.
end_try() {
  echo "$1: $checks_passed passed, $checks_failed failed${2:+ ($2)}"
  checks_failed_in_all=$((checks_failed_in_all + checks_failed))
  checks_passed=0
  checks_failed=0
}

# The exit status of the whole script: 1 when any try had a failed check.
checks_status() {
  [ "$checks_failed_in_all" -eq 0 ]
}
