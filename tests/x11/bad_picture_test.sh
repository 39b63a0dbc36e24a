#!/usr/bin/env bash
# The real program's show under a private Xvfb when pictures cannot be shown:
#   random bytes named broken.jpg before a good picture: the good picture is
#   on screen within seconds (a bad first picture once left the show black
#   for good)
#   a list of nothing but bad pictures: the background stays, the program
#   tries again once per interval (no busy loop: counted from its trace of
#   picks), and ends on a key with no files left
#
#   bad_picture_test.sh TOVRIN TOVRIN_SAMPLE
set -euo pipefail

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample -- "$@"
harness_begin bad Xvfb import xdotool
start_display 640x480

# bad_saver NAME ENTRY...: a saver under test whose list holds the entries;
# broken*.* are random bytes, good.png is the sample's green picture.
SAVER_DEFAULTS=(--solid --count 2 --size 640x480 --format png --set Set.ImageInterval=1
  --set Set.BackgroundColor=16711680)
bad_saver() {
  local name=$1 e
  shift
  make_saver "$name"
  mv "$tmp/$name/sample/solid1.png" "$tmp/$name/sample/good.png"
  for e in "$@"; do
    case "$e" in broken*) head -c 20000 /dev/urandom >"$tmp/$name/sample/$e" ;; esac
  done
  set_pictures "$tmp/$name/$name.002" "$@"
}

green="30 200 40"
blue="0 0 255"  # BackgroundColor 0xFF0000 is blue (blue, green, red)

# ---- a bad first picture is skipped
bad_saver first broken.jpg good.png
run_saver first
if wait_pixel 320 240 "$green"; then
  pass "after a broken first picture the good one shows"
else
  fail "the good picture did not show: centre $(pixel 320 240); $(cat "$log")"
fi
end_saver

# ---- nothing can be shown
bad_saver none broken.jpg broken.png missing.gif
TOVRIN_TRACE="$tmp/trace" run_saver none
start=$SECONDS
if wait_pixel 320 240 "$blue"; then
  pass "nothing to show: the background stays"
else
  fail "no background: centre $(pixel 320 240)"
fi
# At least three rounds, so that it retries at all.
picks() { grep -c '^pick ' "$tmp/trace" 2>/dev/null || true; }
nine_picks() { [ "$(picks)" -ge 9 ]; }
wait_for nine_picks || true
sleep 2
picks=$(picks)
picks=${picks:-0}
elapsed=$((SECONDS - start + 1))
# One round of 3 picks per second of interval, plus the first round.
if [ "$picks" -ge 9 ] && [ "$picks" -le $((3 * (elapsed + 2))) ]; then
  pass "nothing to show: one round per interval ($picks picks in about ${elapsed} s)"
else
  fail "nothing to show: $picks picks in about ${elapsed} s"
fi
near "$(pixel 320 240)" "$blue" && pass "still the background" || fail "centre $(pixel 320 240)"
xdotool key a
if ended_cleanly "$pid"; then
  pass "ended by a key, no files left"
else
  fail "status ${status:-?}, $(work_files) files; $(cat "$log")"
fi
finish
