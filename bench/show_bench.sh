#!/usr/bin/env bash
# Figures of the full-screen show on a 1920x1080 virtual display:
#   1. time from starting "tovrin /s" to the first picture fully on screen,
#      with 10 and with 1000 pictures (and the part after the window was
#      mapped, which is about when the event loop runs); median of 5 runs
#   2. peak resident memory while 4000x3000 JPEGs play at the fastest speed
#      with no pause between pictures (20 seconds)
#   3. CPU use while a picture stands between two transitions (5 seconds)
#
#   bash bench/show_bench.sh [BUILD_DIR]      (default: build)
# BUILD_DIR must hold saver/tovrin and shell/tovrin-sample (targets tovrin
# and tovrin-sample).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
tovrin="$build/saver/tovrin"
sample="$build/shell/tovrin-sample"
[ -x "$tovrin" ] && [ -x "$sample" ] || { echo "build tovrin and tovrin-sample first" >&2; exit 2; }

tmp=$(mktemp -d /tmp/tovrin-show-bench.XXXXXX)
xvfb="" runpid=""
cleanup() {
  [ -n "$runpid" ] && kill -KILL "$runpid" 2>/dev/null || true
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
  rm -rf "$tmp"
}
trap cleanup EXIT
cc -O2 -o "$tmp/first_pixel" bench/show_first_pixel.c -lX11

export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"

stop_run() {
  kill -TERM "$runpid" 2>/dev/null || true
  wait "$runpid" 2>/dev/null || true
  runpid=""
}

# ---- 1. time to the first picture
# Flat 1920x1080 pictures shown without a transition (an empty effect set):
# the figure is the program's own start-up, not a transition's length.
"$sample" --out "$tmp/ten" --name ten --solid --count 10 --size 1920x1080 --format jpg \
  --set Set.ImageInterval=30 --set Set.useeffects=
ln -s "$tovrin" "$tmp/ten/ten"
mkdir -p "$tmp/many"
cp -r "$tmp/ten/sample" "$tmp/many/sample"
cp "$tmp/ten/ten.002" "$tmp/many/many.002"
{
  echo "[Pictures]"
  for i in $(seq 11 1000); do
    ln "$tmp/many/sample/solid$((i % 10)).jpg" "$tmp/many/sample/more$i.jpg"
    echo "more$i.jpg=1"
  done
} >>"$tmp/many/many.002"
ln -s "$tovrin" "$tmp/many/many"

first_picture() {  # first_picture NAME: "total after-map" in ms, median of 5
  local name=$1 runs=()
  for _ in 1 2 3 4 5; do
    local out
    out=$("$tmp/first_pixel" 960 540 220 30 30 10000 -- "$tmp/$name/$name" /s)
    runpid=$(awk '/^pid/{print $2}' <<<"$out")
    local mapped pixel
    mapped=$(awk '/^mapped/{print $2}' <<<"$out")
    pixel=$(awk '/^pixel/{print $2}' <<<"$out")
    stop_run
    runs+=("$pixel $((pixel - mapped))")
    sleep 0.3
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
read -r t10 m10 <<<"$(first_picture ten)"
read -r t1000 m1000 <<<"$(first_picture many)"

# ---- 2. peak resident memory with 4000x3000 JPEGs at the fastest speed
"$sample" --out "$tmp/big" --name big --count 6 --size 4000x3000 --format jpg \
  --set Set.ImageInterval=0 --set Set.EffectSpeed2=1
ln -s "$tovrin" "$tmp/big/big"
"$tmp/big/big" /s &
runpid=$!
peak=0
for _ in $(seq 40); do  # 20 s, keeping the last reading in case the run ends early
  sleep 0.5
  kill -0 "$runpid" 2>/dev/null || break
  peak=$(awk '/VmHWM/{print $2}' "/proc/$runpid/status" 2>/dev/null || echo "$peak")
done
if kill -0 "$runpid" 2>/dev/null; then
  stop_run
  peak_note=""
else
  wait "$runpid" && rc=0 || rc=$?
  runpid=""
  peak_note=" (THE RUN ENDED EARLY with status $rc: figure up to then)"
fi

# ---- 3. CPU while a picture stands (interval 30 s, after the first one)
"$tmp/first_pixel" 960 540 220 30 30 10000 -- "$tmp/ten/ten" /s >"$tmp/idle.out"
runpid=$(awk '/^pid/{print $2}' "$tmp/idle.out")
sleep 1.5
ticks() { awk '{print $14 + $15}' "/proc/$runpid/stat"; }
hz=$(getconf CLK_TCK)
c0=$(ticks)
sleep 5
c1=$(ticks)
stop_run
idle=$(awk -v d=$((c1 - c0)) -v hz="$hz" 'BEGIN{printf "%.2f", 100 * d / hz / 5}')

echo "== tovrin full-screen show at 1920x1080 ($(nproc) cores, Xvfb)"
echo "first picture fully shown, 10 pictures:   ${t10} ms after start (${m10} ms after the window was mapped)"
echo "first picture fully shown, 1000 pictures: ${t1000} ms after start (${m1000} ms after the window was mapped)"
echo "peak resident memory, 4000x3000 JPEGs, EffectSpeed2=1 (the fastest), no pause, 20 s: $((peak / 1024)) MB$peak_note"
echo "CPU while a picture stands between transitions: ${idle} % of one core"
