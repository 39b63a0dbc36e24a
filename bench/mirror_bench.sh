#!/usr/bin/env bash
# The mirror windows of a full-screen show on several monitors (Xvfb with
# 1280x720 monitors side by side, ImageSameMonitor on):
#   1. CPU use of the whole program while one picture stands (interval 30 s),
#      on 1, 2 and 3 monitors, over 10 seconds after the picture is shown
#   2. how far the mirror trails the show during 3-second transitions on two
#      monitors, as the X server shows them (bench/mirror_lag.c): snapshots
#      per lag in frames, and the time from a show frame to the mirror's copy
#
#   bash bench/mirror_bench.sh [BUILD_DIR]      (default: build)
# BUILD_DIR must hold saver/tovrin and shell/tovrin-sample.
set -euo pipefail
. "$(dirname "$0")/../tests/harness/harness.sh"
bench_begin mirror-bench "${1:-}" tovrin sample -- Xvfb xrandr cc
cc -O2 -o "$tmp/mirror_lag" bench/mirror_lag.c -lX11

W=1280 H=720
monitors() {  # monitors N: a fresh server with N monitors of WxH in a row
  local i
  start_display $(for i in $(seq "$1"); do echo "${W}x$H"; done)
}

# One flat red picture, shown without a transition, then 30 s of standing.
SAVER_DEFAULTS=(--solid --format png --set Set.ImageSameMonitor=1)
make_saver still --count 1 --size "${W}x$H" --set Set.ImageInterval=30 --set Set.useeffects=
still_cpu() {  # still_cpu MONITORS: % of one core over 10 s with the picture standing
  monitors "$1"
  # The picture on the last monitor: the mirrors are up too.
  first_pixel $((W * $1 - 100)) 100 "${SOLID[0]}" "$tmp/still/still" /s
  sleep 1
  cpu_percent "$runpid" 10
  stop_run
  stop_display
}
cpu1=$(still_cpu 1)
cpu2=$(still_cpu 2)
cpu3=$(still_cpu 3)

# Flat pictures changing through 3-second transitions (EffectSpeed2=5: 100
# frames, one every 30 ms) of wipe and shape styles, one right after another,
# on smaller monitors (640x360), so that a snapshot of the screen takes a
# few milliseconds and several fall within one frame.
W=640 H=360
make_saver moving --count 4 --size "${W}x$H" --set Set.ImageInterval=0 --set Set.EffectSpeed2=5 \
  --set "Set.useeffects=1,2,3,4,47,48,49,50,"
monitors 2
first_pixel $((W + 100)) 100 "${SOLID[0]}" "$tmp/moving/moving" /s
sleep 0.5
lag=$("$tmp/mirror_lag" 0 0 "$W" 0 "$W" "$H" 12000)
stop_run
stop_display

read -r _ snaps _ frames _ same <<<"$(sed -n 1p <<<"$lag")"
read -r _ b0 _ b1 _ b2 _ unknown <<<"$(sed -n 2p <<<"$lag")"
read -r _ skipped <<<"$(sed -n 3p <<<"$lag")"
read -r _ _ cmed _ cmax <<<"$(sed -n 4p <<<"$lag")"

echo "== tovrin mirror windows ($(nproc) cores, Xvfb)"
echo "CPU while one picture stands, 10 s, 1280x720 monitors: 1 monitor ${cpu1} %, 2 monitors ${cpu2} %, 3 monitors ${cpu3} % of one core"
echo "mirror during transitions (2 monitors of ${W}x$H, 12 s, $snaps snapshots of $frames show frames):"
echo "  snapshots with the mirror equal to the show: ${same} %"
echo "  snapshots per frames behind: 0: $b0, 1: $b1, 2 or more: $b2; mirror on a show frame no snapshot caught (1 or more behind): $unknown"
echo "  show frames the mirror never held: $skipped"
echo "  from a show frame on screen to its copy on the mirror: median $cmed ms, max $cmax ms"
