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
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
tovrin="$build/saver/tovrin"
sample="$build/shell/tovrin-sample"
[ -x "$tovrin" ] && [ -x "$sample" ] || { echo "build tovrin and tovrin-sample first" >&2; exit 2; }
for tool in Xvfb xrandr cc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

tmp=$(mktemp -d /tmp/tovrin-mirror-bench.XXXXXX)
xvfb="" runpid=""
cleanup() {
  [ -n "$runpid" ] && kill -KILL "$runpid" 2>/dev/null || true
  stop_x
  rm -rf "$tmp"
}
stop_x() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  xvfb=""
}
trap cleanup EXIT
cc -O2 -o "$tmp/first_pixel" bench/show_first_pixel.c -lX11
cc -O2 -o "$tmp/mirror_lag" bench/mirror_lag.c -lX11

export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

W=1280 H=720
start_x() {  # start_x MONITORS: a fresh server with that many monitors in a row
  local n=$1 i
  rm -f "$tmp/display"
  Xvfb -displayfd 3 -screen 0 "$((W * n))x${H}x24" -nolisten tcp -noreset 3>"$tmp/display" \
    2>/dev/null &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$tmp/display")"
  [ "$n" -gt 1 ] || return 0
  xrandr --setmonitor '*MON1' "$W/339x$H/190+0+0" screen >/dev/null
  for i in $(seq 2 "$n"); do
    xrandr --setmonitor "MON$i" "$W/339x$H/190+$((W * (i - 1)))+0" none >/dev/null
  done
}
stop_run() {
  kill -TERM "$runpid" 2>/dev/null || true
  wait "$runpid" 2>/dev/null || true
  runpid=""
}

# One flat red picture, shown without a transition, then 30 s of standing.
"$sample" --out "$tmp/still" --name still --solid --count 1 --size "${W}x$H" --format png \
  --set Set.ImageInterval=30 --set Set.useeffects= --set Set.ImageSameMonitor=1
ln -s "$tovrin" "$tmp/still/still"
hz=$(getconf CLK_TCK)
still_cpu() {  # still_cpu MONITORS: % of one core over 10 s with the picture standing
  start_x "$1"
  # The picture on the last monitor: the mirrors are up too.
  "$tmp/first_pixel" $((W * $1 - 100)) 100 220 30 30 20000 -- "$tmp/still/still" /s \
    >"$tmp/still.out" || true
  runpid=$(awk '/^pid/{print $2}' "$tmp/still.out")
  sleep 1
  local c0 c1
  c0=$(awk '{print $14 + $15}' "/proc/$runpid/stat")
  sleep 10
  c1=$(awk '{print $14 + $15}' "/proc/$runpid/stat")
  stop_run
  stop_x
  awk -v d=$((c1 - c0)) -v hz="$hz" 'BEGIN{printf "%.2f", 100 * d / hz / 10}'
}
cpu1=$(still_cpu 1)
cpu2=$(still_cpu 2)
cpu3=$(still_cpu 3)

# Flat pictures changing through 3-second transitions (EffectSpeed2=5: 100
# frames, one every 30 ms) of wipe and shape styles, one right after another,
# on smaller monitors (640x360), so that a snapshot of the screen takes a
# few milliseconds and several fall within one frame.
W=640 H=360
"$sample" --out "$tmp/moving" --name moving --solid --count 4 --size "${W}x$H" --format png \
  --set Set.ImageInterval=0 --set Set.EffectSpeed2=5 --set Set.ImageSameMonitor=1 \
  --set "Set.useeffects=1,2,3,4,47,48,49,50,"
ln -s "$tovrin" "$tmp/moving/moving"
start_x 2
"$tmp/first_pixel" $((W + 100)) 100 220 30 30 20000 -- "$tmp/moving/moving" /s \
  >"$tmp/moving.out" || true
runpid=$(awk '/^pid/{print $2}' "$tmp/moving.out")
sleep 0.5
lag=$("$tmp/mirror_lag" 0 0 "$W" 0 "$W" "$H" 12000)
stop_run
stop_x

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
