#!/usr/bin/env bash
# Figures of pan and zoom in the full-screen show on a 1920x1080 virtual
# display, 1920x1080 pictures at 5 s each:
#   1. average CPU of the show process over 30 s, PanZoom on and off (and of
#      the X server, which does the blits)
#   2. peak resident memory of the same runs
#   3. with PanZoom on: frames presented per second while the picture moves,
#      from the show's frame trace (TOVRIN_TRACE, "panzoom-frame <us since
#      the plan started>" at each paint of a pan-and-zoom frame): the median
#      gap between two frames and the longest gap inside one plan
#
#   bash bench/pan_zoom_show.sh [BUILD_DIR] [SECONDS]   (default: build, 30)
set -euo pipefail
seconds=${2:-30}
. "$(dirname "$0")/../tests/harness/harness.sh"
bench_begin panzoom-bench "${1:-}" tovrin sample
start_display 1920x1080

hz=$(getconf CLK_TCK)
SAVER_DEFAULTS=(--count 6 --size 1920x1080 --format jpg --set Set.ImageInterval=5)
run() {  # run NAME PANZOOM: prints "cpu% peakMB xvfb-cpu%"
  local name=$1
  make_saver "$name" --set Set.PanZoom="$2"
  TOVRIN_TRACE="$tmp/$name.trace" run_saver "$name"
  sleep 3  # past the start and the first transition
  local c0 c1 x0 x1 peak
  c0=$(cpu_ticks "$pid")
  x0=$(cpu_ticks "$xvfb")
  sleep "$seconds"
  c1=$(cpu_ticks "$pid")
  x1=$(cpu_ticks "$xvfb")
  peak=$(peak_kb "$pid")
  end_saver
  awk -v d=$((c1 - c0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$seconds" -v p="$peak" \
    'BEGIN{printf "%.1f %d %.1f", 100 * d / hz / s, p / 1024, 100 * x / hz / s}'
}

read -r cpu_off mem_off x_off <<<"$(run off 0)"
read -r cpu_on mem_on x_on <<<"$(run on 1)"

# Gaps between consecutive frames of one plan (a smaller time than the last
# one starts a new plan; its first frame's gap is not counted).
frames=$(grep -c '^panzoom-frame ' "$tmp/on.trace" || true)
stats=$(awk '/^panzoom-frame /{ t = $2; if (have && t > last) print t - last; last = t; have = 1 }' \
  "$tmp/on.trace" | sort -n | awk '{ g[NR] = $1 } END {
    if (NR == 0) { print "none"; exit }
    m = (NR % 2) ? g[(NR + 1) / 2] : (g[NR / 2] + g[NR / 2 + 1]) / 2
    printf "%.1f ms median gap (%.1f frames/s), longest %.1f ms, %d gaps", m / 1000, 1e6 / m, g[NR] / 1000, NR }')

echo "== pan and zoom in the full-screen show at 1920x1080 ($(nproc) cores, Xvfb, load $(cut -d' ' -f1 /proc/loadavg))"
echo "1920x1080 JPEGs, 5 s per picture, CPU and peak memory over ${seconds} s:"
echo "  PanZoom off: ${cpu_off} % of one core, peak ${mem_off} MB (X server: ${x_off} %)"
echo "  PanZoom on:  ${cpu_on} % of one core, peak ${mem_on} MB (X server: ${x_on} %)"
echo "frames presented while the picture moves: ${stats} (${frames} frames traced)"
