#!/usr/bin/env bash
# A saver under test whose one picture is a flat colour fills the screen with
# it, corner to corner, and a key ends the show with status 0 and nothing left
# in the work folder. (The example of tests/README.md.)
#
#   flat_picture_test.sh TOVRIN TOVRIN_SAMPLE
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample -- "$@"
harness_begin flat Xvfb import xdotool
start_display 800x600
make_saver flat --count 1 --size 800x600 --set Set.useeffects=
run_saver flat
for point in "0 0" "799 0" "0 599" "799 599" "400 300"; do
  check "the picture's colour at ($point)" wait_pixel $point "${SOLID[0]}"
done
xdotool key a
check "a key ends the show, no file left" ended_cleanly "$pid"
finish
