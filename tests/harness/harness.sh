# shellcheck shell=bash
# The shared set-up of the tests that drive the real program (and of the
# bench scripts that time it). Sourced, never run:
#
#   . "$(dirname "$0")/../harness/harness.sh"
#   harness_begin show              # $tmp, clean-up at exit, counting
#   need Xvfb xdotool import        # a missing tool skips the test (77)
#   start_display 1024x768          # a private X server, the saver's env
#   ...checks with pass / fail...
#   finish                          # "N passed, N failed"; status 1 on a failure
#
# Every process a helper starts is remembered and ended at exit by its own
# id, and only while it is still this shell's child: a finished process's
# id may belong to someone else by then. Nothing is ever ended by its name.
#
# Waiting: every wait polls and ends as soon as its condition holds. When it
# does not, it gives up after one ceiling, $HARNESS_CEILING seconds (60),
# long enough for a sanitizer build on a machine busy with other builds.
# A shorter bound is written out only where it is the program's promise
# ("a second instance ends at once": 10 s).
#
# The parts: display.sh (X server, monitors, screen and input), saver.sh
# (savers under test, packed savers, the work folder), user.sh (throwaway
# users, sway, the screen-saver daemons), audio.sh (a private PulseAudio
# sink) and measure.sh (CPU, memory and medians for the bench scripts).

harness_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
HARNESS_CEILING=${HARNESS_CEILING:-60}

h_pids=()
h_at_exit=()
failures=0
passes=0

# arguments NAME... -- "$@": the script's arguments, as absolute paths, in
# these variables; a NAME ending in "?" may be left out. A missing one stops
# the script with its usage.
arguments() {
  local names=() n
  while [ "$1" != -- ]; do
    names+=("$1")
    shift
  done
  shift
  for n in "${names[@]}"; do
    if [ -n "${1:-}" ]; then
      printf -v "${n%\?}" '%s' "$(readlink -f "$1")"
      shift
    elif [[ $n == *\? ]]; then
      printf -v "${n%\?}" '%s' ""
    else
      echo "usage: $(basename "$0") ${names[*]^^}" >&2
      exit 2
    fi
  done
}

# harness_begin NAME [TOOL...]: skips the test when a tool is missing; then
# a scratch folder $tmp (kept with TOVRIN_KEEP=1), and the clean-up at exit.
# A command that fails outside a check ends the test with its line.
harness_begin() {
  need "${@:2}"
  tmp=$(mktemp -d "/tmp/tovrin-$1.XXXXXX")
  trap harness_cleanup EXIT
  trap 'exit 1' INT TERM
  trap '[ -n "${h_err:-}" ] || echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)"; h_err=1' ERR
}

# at_exit COMMAND...: run at exit, the last registered first.
at_exit() { h_at_exit+=("$*"); }

harness_cleanup() {
  local status=$? i
  trap - ERR
  set +e
  for ((i = ${#h_at_exit[@]} - 1; i >= 0; i--)); do eval "${h_at_exit[i]}"; done
  end_tracked
  if [ -n "${tmp:-}" ] && [ -d "$tmp" ]; then
    if [ -n "${TOVRIN_KEEP:-}" ]; then
      echo "kept $tmp"
    else
      chmod -R u+rwx "$tmp" 2>/dev/null
      rm -rf "$tmp"
    fi
  fi
  return "$status"
}

skip() { echo "SKIP: $*"; exit 77; }
need() {  # need TOOL...: skips the test when one is missing
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || skip "$tool is missing"; done
}
need_root() { [ "$(id -u)" -eq 0 ] || skip "needs root: $*"; }

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
# check "WHAT" COMMAND...: pass when COMMAND holds, else fail.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ] || exit 1
  exit 0
}

# ---- processes

# track PID: ended at exit if it still runs then.
track() { h_pids+=("$1"); }
is_child() { [ "$(awk '{print $4}' "/proc/$1/stat" 2>/dev/null)" = "$$" ]; }
# end_pid PID: SIGTERM, up to the ceiling for it to end, then SIGKILL; reaped.
# Only a child of this shell is signalled.
end_pid() {
  local p=$1
  is_child "$p" || return 0
  kill -TERM "$p" 2>/dev/null || true
  wait_exit "$p" || { kill -KILL "$p" 2>/dev/null; wait "$p" 2>/dev/null || true; }
  return 0
}
# end_tracked: SIGTERM to each tracked child still running, SIGKILL to any
# that outlives a few seconds.
end_tracked() {
  local p left=()
  for p in "${h_pids[@]}"; do is_child "$p" && kill -TERM "$p" 2>/dev/null && left+=("$p"); done
  {
    for p in "${left[@]}"; do
      wait_for -t 5 gone "$p" || kill -KILL "$p"
      wait "$p"
    done
  } 2>/dev/null
  h_pids=()
}
# start_bg LOG COMMAND...: COMMAND in the background, its output in LOG; its
# pid in $bg, tracked.
start_bg() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  bg=$!
  track "$bg"
}

# wait_for [-t SECONDS] COMMAND...: true as soon as COMMAND holds; false after
# the ceiling (SECONDS may have a fraction).
wait_for() {
  local limit=$HARNESS_CEILING whole frac
  if [ "$1" = -t ]; then limit=$2; shift 2; fi
  whole=${limit%.*} frac=0
  [[ $limit != *.* ]] || frac=${limit#*.}000000
  local until=$((${EPOCHREALTIME/./} + ${whole:-0} * 1000000 + 10#${frac:0:6}))
  while :; do
    "$@" && return 0
    [ "${EPOCHREALTIME/./}" -lt "$until" ] || return 1
    sleep 0.1
  done
}
# wait_exit PID [SECONDS]: true once PID has ended; its exit status in $status.
wait_exit() {
  status=""
  wait_for -t "${2:-$HARNESS_CEILING}" gone "$1" || return 1
  status=0
  wait "$1" 2>/dev/null || status=$?
  return 0
}
gone() { ! kill -0 "$1" 2>/dev/null; }
alive() { kill -0 "$1" 2>/dev/null; }
# settle SECONDS: time for input already sent to arrive, before a check that
# nothing happened.
settle() { sleep "$1"; }

for h_part in display saver user audio measure; do
  # shellcheck source=/dev/null
  . "$harness_dir/$h_part.sh"
done
unset h_part
