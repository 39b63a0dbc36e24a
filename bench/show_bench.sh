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
. "$(dirname "$0")/../tests/harness/harness.sh"
bench_begin show-bench "${1:-}" tovrin sample
start_display 1920x1080

# ---- 1. time to the first picture
# Flat 1920x1080 pictures shown without a transition (an empty effect set):
# the figure is the program's own start-up, not a transition's length.
SAVER_DEFAULTS=(--size 1920x1080 --format jpg)
make_saver ten --solid --count 10 --set Set.ImageInterval=30 --set Set.useeffects=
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
    first_pixel 960 540 "${SOLID[0]}" "$tmp/$name/$name" /s
    stop_run
    runs+=("$pixel_ms $((pixel_ms - mapped_ms))")
    sleep 0.3
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
read -r t10 m10 <<<"$(first_picture ten)"
read -r t1000 m1000 <<<"$(first_picture many)"

# ---- 2. peak resident memory with 4000x3000 JPEGs at the fastest speed
make_saver big --count 6 --size 4000x3000 --set Set.ImageInterval=0 --set Set.EffectSpeed2=1
run_saver big
peak=0
for _ in $(seq 40); do  # 20 s, keeping the last reading in case the run ends early
  sleep 0.5
  alive "$pid" || break
  peak=$(peak_kb "$pid" || echo "$peak")
done
if alive "$pid"; then
  end_saver
  peak_note=""
else
  wait_exit "$pid"
  peak_note=" (THE RUN ENDED EARLY with status $status: figure up to then)"
fi

# ---- 3. CPU while a picture stands (interval 30 s, after the first one)
first_pixel 960 540 "${SOLID[0]}" "$tmp/ten/ten" /s
sleep 1.5
idle=$(cpu_percent "$runpid" 5)
stop_run

echo "== tovrin full-screen show at 1920x1080 ($(nproc) cores, Xvfb)"
echo "first picture fully shown, 10 pictures:   ${t10} ms after start (${m10} ms after the window was mapped)"
echo "first picture fully shown, 1000 pictures: ${t1000} ms after start (${m1000} ms after the window was mapped)"
echo "peak resident memory, 4000x3000 JPEGs, EffectSpeed2=1 (the fastest), no pause, 20 s: $((peak / 1024)) MB$peak_note"
echo "CPU while a picture stands between transitions: ${idle} % of one core"
