#!/usr/bin/env bash
# Pan and zoom over a long interval costs what it moves: at 1920x1080 with
# a picture every ten minutes, the show uses at most 3 % of a core while the
# picture slowly moves (a frame only when it has moved a quarter pixel).
#
#   pan_zoom_cpu_test.sh TOVRIN TOVRIN_SAMPLE
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
. "$(dirname "$0")/../harness/measure.sh"
arguments tovrin sample -- "$@"
harness_begin pan-zoom-cpu Xvfb
start_display 1920x1080
make_saver slow --size 1920x1080 --set Set.PanZoom=1 --set Set.ImageInterval=600
start_bg "$tmp/slow.log" "$tmp/slow/slow" /s
pid=$bg
wait_for has_window "$pid" || fail "no show window"
# The first transition and its motion's start are over by then.
sleep 6
before=$(cpu_ticks "$pid")
sleep 20
after=$(cpu_ticks "$pid")
ticks=$((after - before))  # of 2000 in 20 s at 100 a second
check "the show uses at most 3 % of a core ($ticks ticks of 2000)" [ "$ticks" -le 60 ]
check "the show still runs" alive "$pid"
finish
