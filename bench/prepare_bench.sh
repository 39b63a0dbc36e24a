#!/usr/bin/env bash
# Figures of a show (1920x1080 unless SCREEN says otherwise) of large pictures (made here with ImageMagick:
# 5120x2880 PNG, 4096x4096 WebP, 6000x4000 JPEG, two of each) at 5 s per
# picture, on a virtual display:
#   - the longest time the main thread was busy with picture work (picking
#     and resolving the entry, handing it to the worker, the random spot,
#     taking the result, installing the prepared picture), read from the
#     program's trace (TOVRIN_TRACE); starting the transition (the snapshot
#     and the copy of the new picture into the transition bitmaps) is given
#     apart, and so is the worker's time per picture; each both as time
#     passed and as the thread's processor time (on a loaded machine the
#     first also holds the time other processes ran)
#   - the average CPU of the show over SECONDS seconds, in % of one core
#   - the peak resident memory of the show
# With a second build directory (say, one of an older commit) its program is
# measured the same way for comparison (CPU and memory only: it may have no
# trace).
#
#   bash bench/prepare_bench.sh [BUILD_DIR [OTHER_BUILD_DIR]]   (default: build)
# Environment: SECONDS_PER_RUN (default 40) is the length of each run; SCREEN
# (default 1920x1080, say 3840x2160) the size of the virtual display;
# PICTURES a folder that keeps the made pictures between runs (made there
# when it is empty).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
other=${2:+$(readlink -f "$2")}
length=${SECONDS_PER_RUN:-40}
screen=${SCREEN:-1920x1080}
[[ $screen =~ ^[0-9]+x[0-9]+$ ]] || { echo "SCREEN must be WIDTHxHEIGHT" >&2; exit 2; }
sample="$build/shell/tovrin-sample"
for b in "$build" ${other:+"$other"}; do
  [ -x "$b/saver/tovrin" ] || { echo "no $b/saver/tovrin: build target tovrin" >&2; exit 2; }
done
[ -x "$sample" ] || { echo "build tovrin-sample first" >&2; exit 2; }
command -v convert >/dev/null || { echo "ImageMagick (convert) is missing" >&2; exit 2; }

tmp=$(mktemp -d /tmp/tovrin-prepare-bench.XXXXXX)
xvfb="" runpid=""
cleanup() {
  [ -n "$runpid" ] && kill -KILL "$runpid" 2>/dev/null || true
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
  rm -rf "$tmp"
}
trap cleanup EXIT

export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -screen 0 ${screen}x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"

# Photo-like pictures: smooth plasma, enlarged, with fine noise on top.
pictures=${PICTURES:-$tmp/pictures}
mkdir -p "$pictures"
make_picture() {  # make_picture NAME WxH SEED
  [ -s "$pictures/$1" ] && return
  convert -seed "$3" -size 480x320 plasma:fractal -resize "$2!" -attenuate 0.4 +noise Gaussian \
    -quality 90 "$pictures/$1.part.${1##*.}"
  mv "$pictures/$1.part.${1##*.}" "$pictures/$1"
}
make_picture big1.png 5120x2880 1
make_picture big2.png 5120x2880 2
make_picture big3.webp 4096x4096 3
make_picture big4.webp 4096x4096 4
make_picture big5.jpg 6000x4000 5
make_picture big6.jpg 6000x4000 6

make_saver() {  # make_saver DIR PROGRAM
  "$sample" --out "$1" --name show --solid --count 1 --size 64x64 \
    --set Set.ImageInterval=5 >/dev/null 2>&1
  rm -f "$1"/sample/*
  cp "$pictures"/big?.* "$1/sample/"
  sed -i '/^\[Pictures\]/,$d' "$1/show.002"
  { echo "[Pictures]"; for f in "$pictures"/big?.*; do echo "$(basename "$f")=1"; done; } \
    >>"$1/show.002"
  ln -sf "$2" "$1/show"
}

measure() {  # measure PROGRAM TRACE: prints "cpu% peakMB"
  local dir="$tmp/saver.$RANDOM"
  make_saver "$dir" "$1"
  TOVRIN_TRACE="$2" "$dir/show" /s &
  runpid=$!
  sleep 2  # start-up is not part of the steady show
  local hz c0 c1 peak=0
  hz=$(getconf CLK_TCK)
  c0=$(awk '{print $14 + $15}' "/proc/$runpid/stat")
  local t0=$SECONDS
  while [ $((SECONDS - t0)) -lt "$length" ]; do
    sleep 0.5
    peak=$(awk '/VmHWM/{print $2}' "/proc/$runpid/status")
  done
  c1=$(awk '{print $14 + $15}' "/proc/$runpid/stat")
  kill -TERM "$runpid"
  wait "$runpid" || true
  runpid=""
  awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$length" -v p="$peak" \
    'BEGIN{printf "%.1f %d\n", 100 * d / hz / s, p / 1024}'
}

read -r cpu peak <<<"$(measure "$build/saver/tovrin" "$tmp/trace")"
if [ -n "$other" ]; then
  read -r ocpu opeak <<<"$(measure "$other/saver/tovrin" "$tmp/other.trace")"
fi

stat() {  # [COLUMN=3] stat EVENT...: "count max-ms median-ms" over those events
  local pattern
  pattern=$(printf '|%s' "$@")
  awk -v re="^(${pattern:1})$" -v c="${COLUMN:-2}" '$1 ~ re {print $c}' "$tmp/trace" | sort -n |
    awk '{v[NR]=$1} END{if (NR == 0) {print "0 - -"; exit}
         printf "%d %.2f %.2f\n", NR, v[NR] / 1000, v[int((NR + 1) / 2)] / 1000}'
}
read -r pn pmax pmed <<<"$(stat pick handoff spot done install load-in-place)"
read -r _ pcmax pcmed <<<"$(COLUMN=3 stat pick handoff spot done install load-in-place)"
read -r tn tmax tmed <<<"$(stat transition-start)"
read -r wn wmax wmed <<<"$(stat worker)"

echo "== ${screen} show of 5120x2880 PNG, 4096x4096 WebP, 6000x4000 JPEG at 5 s per picture, ${length} s ($(nproc) cores, Xvfb)"
echo "main thread, picture work, longest: ${pmax} ms (median ${pmed} ms over ${pn} events)"
echo "    the same in the main thread's processor time: longest ${pcmax} ms (median ${pcmed} ms)"
for e in pick handoff spot done install; do
  read -r n mx md <<<"$(stat "$e")"
  read -r _ cmx cmd <<<"$(COLUMN=3 stat "$e")"
  echo "    $e: $n events, longest $mx ms, median $md ms (processor time: longest $cmx ms, median $cmd ms)"
done
echo "main thread, transition start (snapshot and copies), longest: ${tmax} ms (median ${tmed} ms, ${tn} starts)"
read -r _ wcmax wcmed <<<"$(COLUMN=3 stat worker)"
read -r _ tcmax tcmed <<<"$(COLUMN=3 stat transition-start)"
echo "    in processor time: longest ${tcmax} ms, median ${tcmed} ms"
echo "worker, one picture prepared: longest ${wmax} ms, median ${wmed} ms (${wn} pictures)"
echo "    in processor time: longest ${wcmax} ms, median ${wcmed} ms"
echo "average CPU: ${cpu} % of one core; peak resident memory: ${peak} MB"
if [ -n "$other" ]; then
  echo "other build ($other): average CPU ${ocpu} % of one core; peak resident memory ${opeak} MB"
fi
