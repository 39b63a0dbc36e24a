#!/usr/bin/env bash
# "--help" and "--version" of the real program, with no display at all:
#
#   info_options_test.sh TOVRIN PACKED_SAVER VERSION
#
# Each row runs the program with DISPLAY and WAYLAND_DISPLAY unset and a
# fresh runtime folder, and checks the exit status, what the output begins
# with, that nothing went to stderr, and that no work folder was made (the
# answer comes before any start-up work). "-h" is a mode letter, not an
# option: it asks for the show, which has no display here.
set -euo pipefail

tovrin=${1:?usage: info_options_test.sh TOVRIN PACKED_SAVER VERSION}
packed=${2:?}
version=${3:?}
tmp=$(mktemp -d /tmp/tovrin-info.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0

# True when TEXT begins with PREFIX; an empty PREFIX wants an empty TEXT.
begins() {
  if [ -z "$2" ]; then [ -z "$1" ]; else case "$1" in "$2"*) return 0 ;; *) return 1 ;; esac; fi
}

# row PROGRAM "ARGS" STATUS STDOUT_PREFIX STDERR_PREFIX WORK_FOLDER(yes/no)
row() {
  local program=$1 args=$2 want_status=$3 want_out=$4 want_err=$5 want_work=$6
  local run="$tmp/run" status=0
  rm -rf "$run" && mkdir -m 0700 "$run"
  # shellcheck disable=SC2086  # ARGS are split on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$run" \
    timeout 20 "$program" $args >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  local out err work=no
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
  [ -e "$run/Tovrin" ] && work=yes
  local what="$(basename "$program") $args"
  if [ "$status" -ne "$want_status" ]; then
    echo "FAIL: $what: status $status, wanted $want_status (stderr: $err)"
  elif ! begins "$out" "$want_out"; then
    echo "FAIL: $what: stdout begins '${out:0:60}', wanted '$want_out'"
  elif ! begins "$err" "$want_err"; then
    echo "FAIL: $what: stderr '$err', wanted '$want_err'"
  elif [ "$work" != "$want_work" ]; then
    echo "FAIL: $what: work folder made: $work, wanted $want_work"
  else
    echo "ok: $what -> $status"
    return 0
  fi
  failures=$((failures + 1))
}

row "$tovrin" "--help" 0 "usage: tovrin " "" no
row "$tovrin" "--version" 0 "tovrin $version" "" no
row "$tovrin" "--root --help" 0 "usage: tovrin " "" no
row "$tovrin" "/p 1234 --version" 0 "tovrin $version" "" no
row "$packed" "--help" 0 "usage: tovrin " "" no
row "$packed" "--version" 0 "tovrin $version" "" no
row "$tovrin" "-h" 1 "" "tovrin: no display" yes
row "$tovrin" "-help" 1 "" "tovrin: no display" yes

# The user's own settings file, edited by hand: blanks around "=" are
# read, and a line that says nothing is reported once, with its number.
# A copy with no settings file beside it is the user's own saver.
mkdir -p "$tmp/cfg/tovrin" "$tmp/own"
cp "$tovrin" "$tmp/own/tovrin"
printf '[Set]\nImageInterval = 7\nnonsense\n' >"$tmp/cfg/tovrin/tovrin.ini"
XDG_CONFIG_HOME="$tmp/cfg" row "$tmp/own/tovrin" "/s" 1 "" \
  "tovrin: $tmp/cfg/tovrin/tovrin.ini: line 3 is not read (a setting is key=value in a [section])
tovrin: no display" yes

# The version is exactly one line.
[ "$(env -u DISPLAY "$tovrin" --version)" = "tovrin $version" ] && echo "ok: the version line" ||
  { echo "FAIL: the version line is '$(env -u DISPLAY "$tovrin" --version)'"; failures=$((failures + 1)); }

# A help that cannot be written is an error, not a silent success.
if [ -w /dev/full ]; then
  status=0
  "$tovrin" --help >/dev/full 2>/dev/null || status=$?
  [ "$status" -eq 1 ] && echo "ok: --help into a full disk -> 1" ||
    { echo "FAIL: --help into a full disk ended with $status"; failures=$((failures + 1)); }
fi

[ "$failures" -eq 0 ] && echo PASS || { echo "$failures failure(s)"; exit 1; }
