#!/usr/bin/env bash
# Frames that reach the X server while transitions run, with SmoothMotion on
# and off, at 1920x1080 and 3840x2160: frames per second while moving, the
# longest gap between two frames of a transition, the CPU of the show and of
# the X server. One style, the speed that steps 2 % every 30 ms, a picture a
# second; the frames are counted by tests/motion's frame_probe (XDamage).
#
#   bench/motion_bench.sh [BUILD_DIR]     SCREENS="1920x1080" for one size
set -euo pipefail
. "$(dirname "$0")/../tests/harness/harness.sh"
. "$(dirname "$0")/../tests/harness/measure.sh"
bench_begin motion "${1:-build}" tovrin sample -- Xvfb
probe=$build/tests/motion/frame_probe
[ -x "$probe" ] || { echo "build frame_probe first" >&2; exit 2; }

printf '%-10s %-7s %8s %8s %8s %8s\n' screen smooth "fps" "gap ms" "show %" "X %"
for screen in ${SCREENS:-1920x1080 3840x2160}; do
  start_display "$screen"
  for smooth in 0 1; do
    name="m${smooth}_${screen}"
    make_saver "$name" --size "$screen" --set Set.SmoothMotion=$smooth --set Set.EffectSpeed2=4 \
      --set Set.useeffects=1,
    start_bg "$tmp/$name.log" "$tmp/$name/$name" /s
    pid=$bg
    wait_for has_window "$pid"
    sleep 1
    show0=$(cpu_ticks "$pid") x0=$(cpu_ticks "$xvfb")
    "$probe" 12 >"$tmp/$name.frames"
    show1=$(cpu_ticks "$pid") x1=$(cpu_ticks "$xvfb")
    end_pid "$pid"
    # Transitions are runs of frames closer than 300 ms; the cut-off first
    # and last runs are left out.
    awk -v show=$((show1 - show0)) -v x=$((x1 - x0)) -v s="$screen" -v m="$smooth" '
      { t = $2
        if (n && t - l > 300) { runs[++r] = n " " (l - f) " " gap; n = 0; gap = 0 }
        if (!n) f = t; else if (t - l > gap) gap = t - l
        n++; l = t }
      END {
        for (i = 2; i < r; i++) { split(runs[i], v, " "); frames += v[1]; ms += v[2]; if (v[3] > g) g = v[3] }
        printf "%-10s %-7s %8.1f %8.1f %8.1f %8.1f\n", s, m, ms ? frames * 1000 / ms : 0, g,
               show / 12, x / 12 }' "$tmp/$name.frames"
  done
  stop_display
done
