#!/usr/bin/env bash
# Portrait pairs on the real program under a private Xvfb (no window
# manager), from savers packed by tovrin-pack with --portrait-pairs:
#   a landscape 1024x576 screen and four portrait pictures of flat colours
#   (red, green, blue, yellow, in name order): the left and right halves
#   show two different colours, each fitted within its half with bars of
#   the background colour (black) inside the half only; the pairs are
#   red+green and blue+yellow, every picture once a round
#   a portrait 576x1024 screen and landscape pictures: the top and bottom
#   halves likewise
#
#   portrait_pairs_test.sh TOVRIN TOVRIN_PACK
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin pack -- "$@"
harness_begin pairs Xvfb import convert

declare -A rgb=([1red]="224 16 16" [2green]="16 224 16" [3blue]="16 16 224" [4yellow]="224 224 16")
expected_pairs="red+green blue+yellow"

# run_pairs SCREEN PICTURE_SIZE POINTS...: three points across the first
# picture, three across the second, then points of the bars inside each
# half and of the gap.
run_pairs() {
  local screen=$1 size=$2
  shift 2
  points=("$@")
  start_display "$screen"
  rm -rf "$tmp/pictures" && mkdir -p "$tmp/pictures"
  local name
  for name in "${!rgb[@]}"; do
    convert -size "$size" "xc:rgb(${rgb[$name]// /,})" "$tmp/pictures/$name.png"
  done
  "$pack" --pictures "$tmp/pictures" --player "$tovrin" --portrait-pairs \
    --out "$tmp/pairs" >/dev/null
  seen=() wrong="" last=""
  run_saver "$tmp/pairs"
  if ! wait_for -t 40 both_pairs_seen; then
    fail "$screen: saw ${seen[*]:-nothing}; last ${px[*]:-nothing} at ${points[*]}; $(cat "$log")"
  elif [ -n "$wrong" ]; then
    fail "$screen: a pair out of the list's order: $wrong (after ${seen[*]:-nothing})"
  else
    pass "$screen: halves show ${seen[*]}, bars and gap black"
  fi
  end_saver
  stop_display
}
both_pairs_seen() {
  shot "$tmp/shot.png" || return 1
  mapfile -t px < <(pixels_of "$tmp/shot.png" "${points[@]}")
  pair_in_px
}

# Halves 507 wide with a gap of 10; 300x600 fitted to 288x576, centred in
# each half: 109..396 and 626..913.
run_pairs 1024x576 300x600 120,100 253,288 385,470 637,100 770,288 900,470 \
  40,288 450,288 512,288 570,288 980,288
# Halves 507 high: 600x300 fitted to 576x288, at 109..396 and 626..913.
run_pairs 576x1024 600x300 100,120 288,253 470,385 100,637 288,770 470,900 \
  288,40 288,450 288,512 288,570 288,980
finish
