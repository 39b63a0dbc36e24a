#!/usr/bin/env bash
# The photo-frame settings on the real program under sway headless (Qt's
# wayland platform), run as a throwaway user because sway refuses root:
#   portrait pairs: one 1024x576 output and a saver packed with
#   --portrait-pairs from four portrait pictures of flat colours (red, green,
#   blue, yellow, in name order): the halves show two colours of the list,
#   red+green and blue+yellow, each across its picture, the bars and the gap
#   the background colour (black)
#   blurred backdrop: the same output, one portrait picture, its left half
#   red and its right half blue, packed with --blur-backdrop: the picture as
#   it is, the left bar reddish and the right bar bluish, darker than the
#   picture and not black
#   a folder per output: two 800x600 outputs and the personal saver (the
#   program alone in a folder), the user's tovrin.ini giving a folder of red
#   pictures to output 1 and one of blue pictures to output 2, a show per
#   output: over several pictures output 1 only ever shows red and output 2
#   only blue, and each shows both pictures of its folder
#
#   photo_frame_test.sh TOVRIN TOVRIN_PACK
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin pack -- "$@"
[ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland*' -print -quit 2>/dev/null)" ] ||
  skip "Qt's wayland platform (qt6-wayland) is missing"
need_root "to make a throwaway user for sway"
harness_begin frame sway swaymsg grim useradd runuser python3 convert
make_user tvframe
unset DISPLAY

run_saver() {  # run_saver PROGRAM: starts it (/s) as the user; sets pid and log
  log=$tmp/${1##*/}.log
  as_user "$1" /s >"$log" 2>&1 &
  pid=$!
  track "$pid"
}
stop_saver() {
  if [ -n "$pid" ] && alive "$pid"; then
    signal_user_program TERM "$pid"
    wait_exit "$pid" 10 || { signal_user_program KILL "$pid"; wait_exit "$pid" 10 || true; }
  fi
  pid=""
}
# sample POINT...: one shot; the colour at each point in the array px.
sample() {
  shot "$tmp/shot.ppm" || return 1
  mapfile -t px < <(pixels_of "$tmp/shot.ppm" "$@")
}

start_sway 1024x576 || skip "sway did not start: $(tail -5 "$tmp/sway.log")"

# ---- portrait pairs
declare -A rgb=([1red]="224 16 16" [2green]="16 224 16" [3blue]="16 16 224" [4yellow]="224 224 16")
expected_pairs="red+green blue+yellow"
mkdir -p "$tmp/portraits" "$tmp/halves"
for name in "${!rgb[@]}"; do
  convert -size 300x600 "xc:rgb(${rgb[$name]// /,})" "$tmp/portraits/$name.png"
done
"$pack" --pictures "$tmp/portraits" --player "$tovrin" --portrait-pairs --out "$tmp/pairs" >/dev/null

# Halves 507 wide with a gap of 10; 300x600 fitted to 288x576, centred in
# each half: 109..396 and 626..913. Three points across each picture, then
# the bars inside each half and the gap.
points=(120,100 253,288 385,470 637,100 770,288 900,470 40,288 450,288 512,288 570,288 980,288)
both_pairs_seen() { sample "${points[@]}" && pair_in_px; }
seen=() wrong="" last=""
run_saver "$tmp/pairs"
if ! wait_for -t 40 both_pairs_seen; then
  fail "pairs: saw ${seen[*]:-nothing}; last ${px[*]:-nothing} at ${points[*]}; windows $(sway_windows | tr '\n' ';'); $(cat "$log")"
elif [ -n "$wrong" ]; then
  fail "pairs: a pair out of the list's order: $wrong (after ${seen[*]:-nothing})"
else
  pass "pairs: the halves show ${seen[*]}, bars and gap black"
fi
stop_saver

# ---- blurred backdrop: 300x600 fitted to 288x576 at 368..655, bars of 368
convert -size 150x600 xc:'rgb(224,16,16)' -size 150x600 xc:'rgb(16,16,224)' +append \
  "$tmp/halves/portrait.png"
"$pack" --pictures "$tmp/halves" --player "$tovrin" --blur-backdrop --out "$tmp/blurred" >/dev/null
points=(440,288 584,288 20,20 180,288 350,570 680,10 850,288 1010,570)
framed() {
  sample "${points[@]}" || return 1
  near "${px[0]}" "224 16 16" && near "${px[1]}" "16 16 224" &&
    leans "${px[2]}" 0 2 && leans "${px[3]}" 0 2 && leans "${px[4]}" 0 2 &&
    leans "${px[5]}" 2 0 && leans "${px[6]}" 2 0 && leans "${px[7]}" 2 0
}
run_saver "$tmp/blurred"
if wait_for framed; then
  pass "backdrop: the picture as it is, bars ${px[3]} on its left and ${px[6]} on its right"
else
  fail "backdrop: the screen shows ${px[*]:-nothing} at ${points[*]}; $(cat "$log")"
fi
stop_saver
stop_sway

# ---- a folder per output, the personal saver: the program with no payload
# and no settings file beside it, its settings in the user's config folder
start_sway 800x600 800x600 || skip "sway did not start: $(tail -5 "$tmp/sway.log")"
mkdir -p "$tmp/bin" "$tmp/reds" "$tmp/blues" "$user_home/config/tovrin"
cp "$tovrin" "$tmp/bin/tovrin"
convert -size 640x480 xc:'rgb(220,30,30)' "$tmp/reds/r1.png"
convert -size 640x480 xc:'rgb(160,20,20)' "$tmp/reds/r2.png"
convert -size 640x480 xc:'rgb(40,60,230)' "$tmp/blues/b1.png"
convert -size 640x480 xc:'rgb(20,20,150)' "$tmp/blues/b2.png"
cat >"$user_home/config/tovrin/tovrin.ini" <<INI
[Set]
ImageInterval=1
ImageSequence=0
useeffects=
OwnShowPerMonitor=1
[PictureFolders]
$tmp/reds=1
$tmp/blues=1
[FolderMonitors]
$tmp/reds=1
$tmp/blues=2
INI
give_user "$user_home/config"

# tally OUTPUT COLOUR ALLOWED...: the colour is black (no picture yet), or
# one of ALLOWED (added to the output's list when new, counted in
# distinct), or noted as wrong.
declare -A shown=([1]="" [2]="")
wrong="" distinct=0
tally() {
  local c
  [ "$2" != "0 0 0" ] || return 0
  for c in "${@:3}"; do
    if near "$2" "$c"; then
      [[ ${shown[$1]} == *"[$c]"* ]] || { shown[$1]+="[$c]" && distinct=$((distinct + 1)); }
      return 0
    fi
  done
  wrong+=" output $1: $2;"
}
# look: one shot, each output's centre tallied; status 1 while sway's own
# grey shows at a centre or a corner (no frame of the program there), 2
# without a shot. Sway lists a window as full screen a few hundred
# milliseconds before its first full-screen frame shows.
grey="63 63 63"
look() {
  local p
  sample 400,300 1200,300 5,5 1595,595 || return 2
  [ "${px[0]}" = "$grey" ] || tally 1 "${px[0]}" "220 30 30" "160 20 20"
  [ "${px[1]}" = "$grey" ] || tally 2 "${px[1]}" "40 60 230" "20 20 150"
  for p in "${px[@]}"; do [ "$p" != "$grey" ] || return 1; done
}
run_saver "$tmp/bin/tovrin"
wait_for full_screen_windows 2 && wait_for look ||
  fail "folders: not drawn: ${px[*]:-nothing}; windows $(sway_windows | tr '\n' ';'); $(cat "$log")"
# Once both are drawn, a shot every 0.3 s for 8 s.
until=$((SECONDS + 8))
while [ $SECONDS -lt $until ]; do
  look || [ $? -eq 2 ] || wrong+=" sway's grey: ${px[*]};"
  sleep 0.3
done
[ -z "$wrong" ] && pass "folders: output 1 shows only red pictures, output 2 only blue ones" ||
  fail "folders: an output showed another colour:$wrong"
# Both pictures of each folder: the rule held over a change of picture.
[ "$distinct" -eq 4 ] &&
  pass "folders: output 1 showed ${shown[1]}, output 2 ${shown[2]}" ||
  fail "folders: output 1 showed ${shown[1]:-nothing}, output 2 ${shown[2]:-nothing}; windows $(sway_windows | tr '\n' ';'); $(cat "$log")"
stop_saver
finish
