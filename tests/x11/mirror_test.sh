#!/usr/bin/env bash
# The mirror window of a full-screen show on two monitors under a private
# Xvfb (1024x768 primary, 800x600 to its right, ImageSameMonitor on), with
# the sample's drawn scenes, shown without a transition:
#   the second monitor shows the show's picture scaled to it (the show's
#   area, scaled down, against the mirror's area: a small RMSE), both for
#   the first picture and after the show moved to the next one
#   the two pictures differ on the mirror too (it followed the change)
#   3 monitors: each further monitor mirrors the show
#
#   mirror_test.sh TOVRIN TOVRIN_SAMPLE
set -euo pipefail

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample -- "$@"
harness_begin mirror Xvfb xrandr import convert compare

# Two drawn scenes (not flat colours: the comparison sees the scaling), a
# new one every 8 seconds (a loaded machine takes a while for one check).
SAVER_DEFAULTS=()
make_saver saver --count 2 --size 1024x768 --set Set.ImageInterval=8 --set Set.useeffects= \
  --set Set.ImageSameMonitor=1 --set Set.PictureSequence=0

area() {  # area GEOMETRY OUT [RESIZE]: a part of the last shot
  convert "$tmp/shot.png" -crop "$1" +repage ${3:+-resize "$3!"} "$2"
}
rmse() {  # rmse A B: normalised root mean square difference, 0 .. 1
  # (compare's status says whether the two differ: not a failure here)
  { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'
}
below() { awk -v a="$1" -v b="$2" 'BEGIN{exit !(a != "" && a < b)}'; }

# mirrored GEOMETRY SIZE NAME [NOT_LIKE.png]: the show (0,0 1024x768) scaled
# to SIZE against the monitor at GEOMETRY, on one shot, once they agree (a
# transition or a repaint may be under way when a shot is taken) while the
# show is not the picture NOT_LIKE (the pictures come round again); prints
# the last RMSE.
mirrored() {
  d=""
  if wait_for mirrors "$@"; then echo "$d"; else echo "$d"; return 1; fi
}
mirrors() {
  shot "$tmp/shot.png"
  area 1024x768+0+0 "$tmp/show.png" "$2"
  area "$1" "$tmp/$3.png"
  d=$(rmse "$tmp/show.png" "$tmp/$3.png")
  # (a black show is no picture yet, whatever the mirror holds)
  [ "$(convert "$tmp/show.png" -format '%[fx:mean>0.02]' info:)" = 1 ] && below "$d" 0.08 &&
    { [ -z "${4:-}" ] || below 0.08 "$(rmse "$4" "$tmp/show.png")"; }
}
changed() {  # changed BEFORE.png: the show (scaled to 800x600) differs from it
  shot "$tmp/shot.png"
  area 1024x768+0+0 "$tmp/now.png" 800x600
  below 0.08 "$(rmse "$1" "$tmp/now.png")"
}

start_display 1024x768 800x600
run_saver saver

# The first picture: a shot where the show is no longer black.
wait_for lit 1024x768+0+0 0.02 || true
if d=$(mirrored 800x600+1024+0 800x600 mirror1); then
  pass "the mirror shows the first picture scaled to its monitor (RMSE $d)"
else
  fail "the mirror does not show the first picture (RMSE $d); $(cat "$log")"
fi
area 1024x768+0+0 "$tmp/first.png" 800x600
if wait_for changed "$tmp/first.png" && d=$(mirrored 800x600+1024+0 800x600 mirror2 "$tmp/first.png"); then
  pass "the mirror follows the show to the next picture (RMSE $d)"
  d=$(rmse "$tmp/mirror1.png" "$tmp/mirror2.png")
  below 0.08 "$d" && pass "the mirror's two pictures differ (RMSE $d)" ||
    fail "the mirror's two pictures are the same (RMSE $d)"
else
  fail "after the change the mirror does not show the show's picture (RMSE $d)"
fi
end_saver
[ "$status" = 0 ] || fail "the show ended with status $status"
stop_display

# ---- three monitors: two mirrors, one of them the primary's size
start_display 1024x768 800x600 1024x768
run_saver saver
if d2=$(mirrored 800x600+1024+0 800x600 m2) && d3=$(mirrored 1024x768+1824+0 1024x768 m3); then
  pass "three monitors: both further monitors mirror the show (RMSE $d2, $d3)"
else
  fail "three monitors: RMSE ${d2:-?}, ${d3:-?}"
fi
end_saver
[ "$status" = 0 ] || fail "the show ended with status $status"
finish
