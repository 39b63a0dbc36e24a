#!/usr/bin/env bash
# The blurred backdrop on the real program under a private Xvfb (800x600, no
# window manager). One portrait picture, 300x600, its left half red and its
# right half blue, fitted to the screen's height with bars of 250 pixels on
# either side; packed by tovrin-pack from a folder:
#   with --blur-backdrop the picture itself shows as it is, the left bar is
#   reddish and the right bar bluish, both darker than the picture and
#   neither the background colour (black)
#   without it the bars are the background colour
#
#   blur_backdrop_test.sh TOVRIN TOVRIN_PACK
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin pack -- "$@"
harness_begin blur Xvfb import convert
start_display 800x600

mkdir -p "$tmp/pictures"
convert -size 150x600 xc:'rgb(224,16,16)' -size 150x600 xc:'rgb(16,16,224)' +append \
  "$tmp/pictures/portrait.png"
"$pack" --pictures "$tmp/pictures" --player "$tovrin" --blur-backdrop --out "$tmp/framed" >/dev/null
"$pack" --pictures "$tmp/pictures" --player "$tovrin" --out "$tmp/plain" >/dev/null

points=(325,300 475,300 20,20 120,300 240,590 560,10 680,300 790,590)
framed() {
  shot "$tmp/shot.png" || return 1
  mapfile -t px < <(pixels_of "$tmp/shot.png" "${points[@]}")
  near "${px[0]}" "224 16 16" && near "${px[1]}" "16 16 224" &&
    leans "${px[2]}" 0 2 && leans "${px[3]}" 0 2 && leans "${px[4]}" 0 2 &&
    leans "${px[5]}" 2 0 && leans "${px[6]}" 2 0 && leans "${px[7]}" 2 0
}
run_saver "$tmp/framed"
wait_for framed &&
  pass "the picture as it is, a reddish bar on its left and a bluish one on its right" ||
  fail "the screen shows ${px[*]:-nothing} at ${points[*]}; $(cat "$log")"
end_saver

plain() {
  shot "$tmp/shot.png" || return 1
  mapfile -t px < <(pixels_of "$tmp/shot.png" "${points[@]}")
  near "${px[0]}" "224 16 16" && near "${px[1]}" "16 16 224" &&
    for p in "${px[@]:2}"; do [ "$p" = "0 0 0" ] || return 1; done
}
run_saver "$tmp/plain"
wait_for plain && pass "without --blur-backdrop the bars are the background colour" ||
  fail "without --blur-backdrop the screen shows ${px[*]:-nothing}"
end_saver
finish
