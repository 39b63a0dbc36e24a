#!/usr/bin/env bash
# Sets everything up and runs the sample saver full screen.
#
#   bash scripts/run.sh                 install packages, build, show the saver
#   bash scripts/run.sh --headless      the same on a virtual display, saving
#                                       screenshots (also when a display exists)
#   bash scripts/run.sh --readme-shot   also copy one screenshot to docs/show.png
#
# With a display the show runs until a key or a click ends it. Without one
# (no DISPLAY, or --headless) it starts a virtual display (Xvfb), lets the
# show run for a while, saves a handful of screenshots (transitions
# included) into build/screenshots/ and prints where.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
headless=0
readme_shot=0
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    --readme-shot) headless=1; readme_shot=1 ;;
    *) echo "usage: bash scripts/run.sh [--headless] [--readme-shot]" >&2; exit 2 ;;
  esac
done

# TOVRIN_BUILD_DIR picks another build folder (default: build/).
build=${TOVRIN_BUILD_DIR:-$root/build}
bash scripts/install-deps.sh
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tovrin tovrin_sample

saver="$build/saver/tovrin"
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent}
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d /tmp/tovrin-runtime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
fi

if [ "$headless" -eq 0 ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Showing the sample saver on $DISPLAY: press a key or click to end it."
  exec "$saver" /s
fi

# ---- no display: a virtual one (the tests' own, with folders of its own),
# and screenshots of the show
# shellcheck source=../tests/harness/harness.sh
. "$root/tests/harness/harness.sh"
harness_begin run
shots="$build/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
start_display 1280x720 || { echo "run.sh: the virtual display did not start" >&2; exit 1; }
echo "No display here: showing the sample saver on a virtual display ($DISPLAY, 1280x720)."
"$saver" /s &
show=$!
track "$show"

# Every 0.35 s for about 9 s, from the first picture on: pictures fully shown
# and transitions on the way.
sleep 1.2
for i in $(seq -w 1 26); do
  sleep 0.35
  kill -0 "$show" 2>/dev/null || { echo "run.sh: the show ended early" >&2; exit 1; }
  import -window root "$shots/show-$i.png"
done
# Keep a handful that differ from each other.
prev=""
kept=0
for f in "$shots"/show-*.png; do
  sum=$(convert "$f" -resize 64x36! -depth 4 rgb:- | md5sum | cut -c1-12)
  if [ "$sum" = "$prev" ] || [ $kept -ge 8 ]; then rm -f "$f"; else kept=$((kept + 1)); fi
  prev=$sum
done
xdotool key Escape
wait "$show"
if [ "$readme_shot" -eq 1 ]; then
  # The kept screenshots side by side: pictures, captions and transitions.
  montage "$shots"/show-*.png -tile 4x2 -geometry 320x180+2+2 -background black \
    "$root/docs/show.png"
  echo "README screenshot: docs/show.png"
fi
echo "The show ran and ended on a key press. Screenshots ($kept): $shots/"
