#!/usr/bin/env bash
# Pan and zoom in the real program's full-screen show under a private Xvfb:
# a saver under test with PanZoom=1, one picture filling the screen (red
# rising to the right, green rising downwards, no blue) and a white caption
# over its bottom. During one interval the screenshots differ, the zoom
# grows steadily (the colour difference between two fixed screen points
# shrinks shot after shot), and the caption's pixels stay where they are.
# With PanZoom=0 the picture stands still.
#
#   pan_zoom_test.sh TOVRIN TOVRIN_SAMPLE
set -euo pipefail

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample -- "$@"
harness_begin panzoom Xvfb import convert md5sum
W=1024 H=768
start_display "${W}x${H}"

now() { date +%s.%N; }
before() { awk -v a="$(now)" -v s="$1" -v l="$2" 'BEGIN { exit !(a - s < l) }'; }  # before START LIMIT
# "R G B" of pixel X Y of a screenshot.
pixel_of() { pixels_of "$1" "$2,$3"; }
component() { local c=($1); echo "${c[$2]}"; }
# The caption band's pure-white pixels as a mask, summarised: "count md5".
caption_mask() {
  convert "$1" -crop "${W}x90+0+$((H - 90))" +repage -fill black +opaque "rgb(255,255,255)" \
    -depth 8 gray:"$1.mask"
  local count
  count=$(od -An -v -tu1 "$1.mask" | tr -s ' ' '\n' | grep -c '^255$' || true)
  echo "$count $(md5sum <"$1.mask" | cut -c1-32)"
}

SAVER_DEFAULTS=(--count 1 --size "${W}x${H}" --set Set.ImageInterval=12 --set Set.EffectSpeed2=1)
run_show() {  # run_show NAME PANZOOM: a saver under test; sets pid, trace
  local name=$1
  make_saver "$name" --set Set.PanZoom="$2"
  local picture
  picture=$(find "$tmp/$name/sample" -type f | head -n 1)
  convert -size "${W}x${H}" xc:black -channel R -fx 'i/w' -channel G -fx 'j/h' +channel \
    -sampling-factor 1x1 -quality 100 "$picture"
  trace="$tmp/$name.trace"
  TOVRIN_TRACE="$trace" run_saver "$name"
}
# the picture is on screen: its red and green rise to the bottom right.
picture_shown() {
  local p
  p=$(pixel $((W - 60)) 300)
  [ -n "$p" ] && [ "$(component "$p" 0)" -gt 180 ] && [ "$(component "$p" 2)" -lt 40 ]
}
traced_frame() { grep -q '^panzoom-frame ' "$trace" 2>/dev/null; }

# ---- PanZoom on: shots during one interval
run_show moving 1
wait_for picture_shown || fail "the picture did not appear"
wait_for traced_frame || fail "no pan-and-zoom frame was painted"
start=$(now)
shots=()
# Shots finished well before the next tick (12 s after the completion)
# count; a slow screenshot under load is dropped rather than trusted.
for i in $(seq 16); do
  before "$start" 8 || break
  if import -window root "$tmp/shot$i.png" 2>/dev/null && before "$start" 9.5; then
    shots+=("$tmp/shot$i.png")
  fi
  sleep 0.5
done
end_saver
[ ${#shots[@]} -ge 3 ] && pass "${#shots[@]} shots in one interval" ||
  fail "only ${#shots[@]} shots in the interval"

distinct=$(for s in "${shots[@]}"; do convert "$s" -depth 8 rgb:- | md5sum; done | sort -u | wc -l)
[ "$distinct" -ge 3 ] && pass "the shots differ ($distinct distinct)" ||
  fail "the picture stands still ($distinct distinct shots)"

# The zoom: red at x=960 minus red at x=60 (row 300), green at y=600 minus
# green at y=40 (column 512); both shrink as the picture grows, and never
# grow back by more than rounding.
spans=()
steady=1
prev_r="" prev_g=""
for s in "${shots[@]}"; do
  r=$(($(component "$(pixel_of "$s" 960 300)" 0) - $(component "$(pixel_of "$s" 60 300)" 0)))
  g=$(($(component "$(pixel_of "$s" 512 600)" 1) - $(component "$(pixel_of "$s" 512 40)" 1)))
  spans+=("$r/$g")
  if [ -n "$prev_r" ] && { [ "$r" -gt $((prev_r + 2)) ] || [ "$g" -gt $((prev_g + 2)) ]; }; then
    steady=0
  fi
  prev_r=$r prev_g=$g
done
first=(${spans[0]//\// }) last=(${spans[-1]//\// })
echo "colour spans (red/green) shot by shot: ${spans[*]}"
[ $steady = 1 ] && [ $((first[0] - last[0])) -ge 6 ] && [ $((first[1] - last[1])) -ge 6 ] &&
  pass "the zoom grows steadily" || fail "the zoom does not grow steadily: ${spans[*]}"

masks=$(for s in "${shots[@]}"; do caption_mask "$s"; done | sort -u)
count=$(echo "$masks" | head -n 1 | cut -d' ' -f1)
[ "$(echo "$masks" | wc -l)" = 1 ] && [ "$count" -gt 100 ] &&
  pass "the caption's $count white pixels stay put" || fail "the caption moved: $masks"

# ---- PanZoom off: once the transition is over, the picture stands still
run_show still 0
wait_for picture_shown || fail "the picture did not appear (PanZoom=0)"
# stands_still: two shots half a second apart are the same
shot "$tmp/a.png"
stands_still() {
  sleep 0.5
  shot "$tmp/b.png"
  same_pictures "$tmp/a.png" "$tmp/b.png" && return 0
  mv "$tmp/b.png" "$tmp/a.png"
  return 1
}
still=0
wait_for stands_still && still=1
end_saver
[ $still = 1 ] && pass "without pan and zoom the picture stands still" ||
  fail "PanZoom=0: the picture never stood still"
if grep -q '^panzoom-frame ' "$trace" 2>/dev/null; then fail "PanZoom=0 traced pan-and-zoom frames"; fi

finish
