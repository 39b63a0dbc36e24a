#!/usr/bin/env bash
# Runs the sample show for a long time and watches its memory.
#
#   bash scripts/soak.sh [MINUTES]     default 10
#
# The sample saver plays full screen on a virtual 1920x1080 display at the
# fastest transition speed and the shortest picture interval the settings
# dialog allows (1 s), so it goes through far more transitions per minute
# than a user would see. Resident memory is read every 10 s and printed once
# a minute. At the end the show is ended with SIGTERM as a desktop daemon
# would. A screenshot every 10 s shows that the pictures keep changing. The
# run fails when the show crashes or ends by itself, when it does
# not end cleanly, when it leaves files in its work folder, or when its
# resident memory at the end is 5 % or more above what it was after the
# first minute (the first minute is warm-up: caches, fonts, the first
# transition bitmaps).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
minutes=${1:-10}
case "$minutes" in
  '' | *[!0-9]* | 0) echo "usage: bash scripts/soak.sh [MINUTES >= 2]" >&2; exit 2 ;;
esac
[ "$minutes" -ge 2 ] || { echo "soak.sh: at least 2 minutes (the first is warm-up)" >&2; exit 2; }

build=${TOVRIN_BUILD_DIR:-$root/build}
bash scripts/install-deps.sh
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tovrin tovrin_sample >/dev/null

# The tests' own virtual display, folders and clean-up ($tmp, removed at
# exit with the show and the display).
# shellcheck source=../tests/harness/harness.sh
. "$root/tests/harness/harness.sh"
harness_begin soak

# A private copy of the saver under test, sped up.
saver=$tmp/saver
mkdir "$saver"
cp "$build/saver/tovrin" "$saver/"
cp -r "$build/saver/sample" "$saver/"
sed -e 's/^ImageInterval=.*/ImageInterval=1/' -e 's/^EffectSpeed2=.*/EffectSpeed2=1/' \
  "$build/saver/tovrin.002" >"$saver/tovrin.002"
grep -q '^ImageInterval=1$' "$saver/tovrin.002" && grep -q '^EffectSpeed2=1$' "$saver/tovrin.002" ||
  { echo "soak.sh: the sample settings file has no ImageInterval/EffectSpeed2 line" >&2; exit 1; }

start_display 1920x1080 || { echo "soak.sh: the virtual display did not start" >&2; exit 1; }
"$saver/tovrin" /s &
show=$!
track "$show"
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$show/status" 2>/dev/null; }

echo "Soaking the sample show for $minutes minutes (1920x1080, fastest speed, 1 s interval)."
echo "minute  rss_kb  screens_differing_from_the_last"
baseline="" last="" peak=0 prevshot="" stuck=0
for minute in $(seq 1 "$minutes"); do
  changed=0
  for _ in 1 2 3 4 5 6; do
    sleep 10
    if ! kill -0 "$show" 2>/dev/null; then
      wait "$show" && code=0 || code=$?
      echo "soak.sh: FAIL: the show ended by itself in minute $minute (exit $code)" >&2
      exit 1
    fi
    last=$(rss)
    [ "${last:-0}" -gt "$peak" ] && peak=$last
    shot=$(import -window root -resize 96x54! rgb:- 2>/dev/null | md5sum | cut -c1-12)
    [ "$shot" != "$prevshot" ] && changed=$((changed + 1))
    prevshot=$shot
  done
  printf '%6d  %s  %d of 6\n' "$minute" "$last" "$changed"
  [ "$changed" -eq 0 ] && stuck=1
  [ "$minute" -eq 1 ] && baseline=$last
done

kill -TERM "$show"
if wait "$show"; then code=0; else code=$?; fi
left=$(find "$XDG_RUNTIME_DIR/Tovrin" -type f 2>/dev/null | wc -l)
growth=$(awk -v a="$baseline" -v b="$last" 'BEGIN { printf "%.1f", (b - a) * 100 / a }')
echo "after minute 1: $baseline kB; at the end: $last kB; peak: $peak kB; growth: $growth %"
echo "exit on SIGTERM: $code; files left in the work folder: $left"
fail=0
[ "$code" -eq 0 ] || { echo "soak.sh: FAIL: the show did not end cleanly" >&2; fail=1; }
[ "$stuck" -eq 0 ] || { echo "soak.sh: FAIL: the screen stood still for a whole minute" >&2; fail=1; }
[ "$left" -eq 0 ] || { echo "soak.sh: FAIL: files left in the work folder" >&2; fail=1; }
awk -v g="$growth" 'BEGIN { exit !(g >= 5) }' && { echo "soak.sh: FAIL: memory grew by $growth %" >&2; fail=1; }
[ "$fail" -eq 0 ] && echo "soak: passed"
exit "$fail"
