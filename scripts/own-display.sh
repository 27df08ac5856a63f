#!/usr/bin/env bash
# Runs a command with an X display of its own: an Xvfb server on the first
# free display number (Xvfb picks it and says which), stopped when the
# command ends. The window tests run through this, so that several run at
# once without taking each other's keyboard focus, pointer or clicks.
#   scripts/own-display.sh COMMAND [ARG...]
# Listing a test program's cases needs no display. Where Xvfb is missing the
# command runs with the display it was given, one such command at a time.
set -uo pipefail

for arg in "$@"; do
  [[ $arg == --gtest_list_tests ]] && exec "$@"
done
if ! command -v Xvfb >/dev/null; then
  lock="${TMPDIR:-/tmp}/chorvale-display-$(id -u)-${DISPLAY:-none}.lock"
  exec flock "$lock" "$@"
fi

# The test runner starts the other tests at a lower priority and says here
# which the window tests take (scripts/test.sh): they are the run's longest
# chain. Where the user may not raise it, the test keeps the runner's.
if [[ -n ${KYV_WINDOW_TESTS_NICE:-} ]]; then
  renice -n "$KYV_WINDOW_TESTS_NICE" -p $$ >/dev/null 2>&1 || true
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX") || exit 1
: >"$dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>"$dir/log" </dev/null &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Xvfb writes the display's number once it accepts clients.
number=""
for ((i = 0; i < 3000; i++)); do
  read -r number <"$dir/display"
  [[ -n $number ]] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "own-display: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.01
done
if [[ -z $number ]]; then
  echo "own-display: Xvfb gave no display in 30 s" >&2
  exit 1
fi

# The folder goes once the number is read: a test killed on its timeout (and
# this script with it) then leaves nothing behind.
rm -rf "$dir"
export DISPLAY=":$number"
unset XAUTHORITY
"$@"
status=$?
exit "$status"
