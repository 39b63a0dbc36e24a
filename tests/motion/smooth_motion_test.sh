#!/usr/bin/env bash
# Smooth motion against stepping, under a private Xvfb, counting the frames
# that reach the server (frame_probe): one style, the speed that steps 2 %
# every 30 ms (50 frames over 1.47 s), a picture a second.
#   SmoothMotion=1  frames come at least 1.5 times as often while a
#                   transition runs, and the transition lasts as long as the
#                   stepped one is meant to, within 60 ms
#   SmoothMotion=0  one frame per step, as always
#
#   smooth_motion_test.sh TOVRIN TOVRIN_SAMPLE FRAME_PROBE
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample probe -- "$@"
harness_begin motion Xvfb
start_display 640x480

# bursts FILE: "FRAMES MS" for each transition seen whole (frames closer
# than 300 ms to each other; the first and last bursts may be cut off).
bursts() {
  awk '{ t = $2; if (n && t - l > 300) { print n, l - f; n = 0 } if (!n) f = t; n++; l = t }
       END { if (n) print n, l - f }' "$1" | sed '1d;$d'
}
median_of() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The best of the transitions: the rate the show reaches when the machine
# lets it (another program's load on a busy test machine slows some).
best_of() { sort -g | tail -1; }

declare -A fps ms frames
for smooth in 0 1; do
  make_saver "s$smooth" --size 640x480 --set Set.SmoothMotion=$smooth --set Set.EffectSpeed2=4 \
    --set Set.useeffects=1,
  start_bg "$tmp/s$smooth.log" "$tmp/s$smooth/s$smooth" /s
  pid=$bg
  wait_for has_window "$pid" || fail "SmoothMotion=$smooth: no show window"
  "$probe" 9 >"$tmp/frames$smooth"
  kill "$pid"
  wait_exit "$pid" || true
  bursts "$tmp/frames$smooth" >"$tmp/bursts$smooth"
  if [ "$(wc -l <"$tmp/bursts$smooth")" -lt 2 ]; then
    fail "SmoothMotion=$smooth: fewer than two whole transitions seen: $(tr '\n' ';' <"$tmp/bursts$smooth")"
    continue
  fi
  frames[$smooth]=$(awk '{ print $1 }' "$tmp/bursts$smooth" | median_of)
  ms[$smooth]=$(awk '{ print $2 }' "$tmp/bursts$smooth" | median_of)
  fps[$smooth]=$(awk '{ printf "%.1f\n", $1 * 1000 / ($2 > 0 ? $2 : 1) }' "$tmp/bursts$smooth" | best_of)
  echo "SmoothMotion=$smooth: ${frames[$smooth]} frames in ${ms[$smooth]} ms (medians)," \
    "at best ${fps[$smooth]} frames/s"
done

if [ -n "${fps[0]:-}" ] && [ -n "${fps[1]:-}" ]; then
  check "frames come at least 1.5 times as often (${fps[1]} against ${fps[0]} a second)" \
    awk -v on="${fps[1]}" -v off="${fps[0]}" 'BEGIN { exit !(on >= 1.5 * off) }'
  check "the smooth transition lasts 1470 ms within 60 (${ms[1]} ms)" \
    awk -v d="${ms[1]}" 'BEGIN { exit !(d >= 1410 && d <= 1530) }'
  check "stepping draws one frame per step (${frames[0]} of 50)" \
    awk -v n="${frames[0]}" 'BEGIN { exit !(n >= 48 && n <= 51) }'
fi
finish
