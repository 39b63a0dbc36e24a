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
# With BLUR=1 it compares instead a show with the blurred backdrop
# (BlurBackdrop=1) against the same show without, at 1920x1080 and at
# 3840x2160 (or at SCREEN alone when given), on two portrait 12 MP JPEGs
# (3000x4000: the widest bars) at 1 s per picture, no transitions: the
# worker's processor time per picture (median) and the peak resident
# memory, each with their ratio; and for comparison a show with captions
# and no backdrop, whose pictures are also made screen-sized, and a show of
# portrait pairs (PortraitPairs=1: every picture shown with the other beside
# it, two decodes per picture), with and without the blurred backdrop.
#
#   bash bench/prepare_bench.sh [BUILD_DIR [OTHER_BUILD_DIR]]   (default: build)
# Environment: SECONDS_PER_RUN (default 40) is the length of each run; SCREEN
# (default 1920x1080, say 3840x2160) the size of the virtual display;
# PICTURES a folder that keeps the made pictures between runs (made there
# when it is empty).
set -euo pipefail
length=${SECONDS_PER_RUN:-40}
screen=${SCREEN:-1920x1080}
[[ $screen =~ ^[0-9]+x[0-9]+$ ]] || { echo "SCREEN must be WIDTHxHEIGHT" >&2; exit 2; }
. "$(dirname "$0")/../tests/harness/harness.sh"
bench_begin prepare-bench "${1:-}" tovrin sample -- convert
other=${2:+$(readlink -f "$2")}
[ -z "$other" ] || [ -x "$other/saver/tovrin" ] ||
  { echo "no $other/saver/tovrin: build target tovrin" >&2; exit 2; }
start_display "$screen"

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

# A saver under test of the big pictures, played by PROGRAM.
big_saver() {  # big_saver NAME PROGRAM
  local f
  SAVER_DEFAULTS=(--solid --count 1 --size 64x64 --set Set.ImageInterval=5)
  tovrin=$2 make_saver "$1"
  rm -f "$tmp/$1"/sample/*
  cp "$pictures"/big?.* "$tmp/$1/sample/"
  set_pictures "$tmp/$1/$1.002" $(for f in "$pictures"/big?.*; do basename "$f"; done)
}

measure() {  # measure PROGRAM TRACE: prints "cpu% peakMB"
  local name="show$RANDOM" c0 c1 peak=0
  big_saver "$name" "$1"
  TOVRIN_TRACE="$2" run_saver "$name"
  sleep 2  # start-up is not part of the steady show
  c0=$(cpu_ticks "$pid")
  local t0=$SECONDS
  while [ $((SECONDS - t0)) -lt "$length" ]; do
    sleep 0.5
    peak=$(peak_kb "$pid")
  done
  c1=$(cpu_ticks "$pid")
  end_saver
  awk -v d=$((c1 - c0)) -v hz="$(getconf CLK_TCK)" -v s="$length" -v p="$peak" \
    'BEGIN{printf "%.1f %d\n", 100 * d / hz / s, p / 1024}'
}

if [ "${BLUR:-0}" = 1 ]; then
  make_picture portrait1.jpg 3000x4000 8
  make_picture portrait2.jpg 3000x4000 9
  # blur_run SCREEN BLUR [caption|pairs]: "worker-cpu-median-ms
  # worker-median-ms pictures peakMB"
  blur_run() {
    local name="blur$RANDOM" trace="$tmp/blur$RANDOM.trace" peak=0 t0
    SAVER_DEFAULTS=(--solid --count 1 --size 64x64 --set Set.ImageInterval=1
      --set "Set.BlurBackdrop=$2" --set Set.useeffects=)
    [ "${3:-}" != caption ] || SAVER_DEFAULTS+=(--set Caption.Position=3 --set Caption.ForceHide=0)
    [ "${3:-}" != pairs ] || SAVER_DEFAULTS+=(--set Set.PortraitPairs=1)
    make_saver "$name"
    rm -f "$tmp/$name"/sample/*
    cp "$pictures"/portrait?.jpg "$tmp/$name/sample/"
    set_pictures "$tmp/$name/$name.002" portrait1.jpg portrait2.jpg
    TOVRIN_TRACE="$trace" run_saver "$name"
    t0=$SECONDS
    while [ $((SECONDS - t0)) -lt "$length" ]; do
      sleep 0.5
      peak=$(peak_kb "$pid")
    done
    end_saver
    # The first pictures include the start-up; the steady ones count.
    awk '$1 == "worker" {n++; if (n > 2) {print $3 / 1000, $2 / 1000}}' "$trace" >"$trace.w"
    printf '%s %s %s %d\n' "$(cut -d' ' -f1 "$trace.w" | median)" \
      "$(cut -d' ' -f2 "$trace.w" | median)" "$(wc -l <"$trace.w")" $((peak / 1024))
  }
  stop_display
  sizes="1920x1080 3840x2160"
  [ -z "${SCREEN:-}" ] || sizes=$screen
  for size in $sizes; do
    start_display "$size"
    read -r pc pw pn pm <<<"$(blur_run "$size" 0)"
    read -r bc bw bn bm <<<"$(blur_run "$size" 1)"
    read -r cc cw cn cm <<<"$(blur_run "$size" 0 caption)"
    read -r ac aw an am <<<"$(blur_run "$size" 0 pairs)"
    read -r abc abw abn abm <<<"$(blur_run "$size" 1 pairs)"
    stop_display
    echo "== $size, portrait 12 MP JPEGs (3000x4000) at 1 s, ${length} s per run ($(nproc) cores, Xvfb)"
    echo "worker per picture, processor time (median): plain ${pc} ms, blurred backdrop ${bc} ms" \
      "(${pn} and ${bn} pictures); time passed: ${pw} ms and ${bw} ms"
    awk -v p="$pc" -v b="$bc" -v pm="$pm" -v bm="$bm" 'BEGIN {
      printf "blurred backdrop / plain: processor time %.3f (the backdrop adds %.1f %%),", b / p, 100 * (b - p) / p
      printf " peak resident memory %.3f (%d MB against %d MB)\n", bm / pm, bm, pm }'
    awk -v p="$pc" -v c="$cc" -v pm="$pm" -v cm="$cm" 'BEGIN {
      printf "for comparison, captions (a screen-sized picture too) / plain: processor time %.3f,", c / p
      printf " peak resident memory %.3f\n", cm / pm }'
    echo "portrait pairs (two decodes per picture): processor time ${ac} ms, with the blurred" \
      "backdrop ${abc} ms (${an} and ${abn} pictures); peak memory ${am} MB and ${abm} MB"
    awk -v p="$pc" -v a="$ac" -v ab="$abc" -v pm="$pm" -v am="$am" -v abm="$abm" 'BEGIN {
      printf "pair / plain: processor time %.3f, peak resident memory %.3f;", a / p, am / pm
      printf " pair with blurred backdrop / plain: %.3f and %.3f\n", ab / p, abm / pm }'
  done
  exit 0
fi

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
