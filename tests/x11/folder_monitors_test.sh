#!/usr/bin/env bash
# The personal saver with a show on each of two monitors (1024x768 primary,
# 800x480 to its right) under a private Xvfb, its settings file giving the
# folder of red pictures to monitor 1 and the folder of blue ones to
# monitor 2 ([FolderMonitors]), a new picture every second, no transitions:
#   over several pictures, monitor 1 only ever shows red and monitor 2 only
#   blue (and each shows its colour)
#   a folder given to monitor 3, which is not there, is shown on every
#   monitor, and stderr says so once
#
#   folder_monitors_test.sh TOVRIN
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin -- "$@"
harness_begin folders Xvfb xrandr import convert
private_env "$tmp/home"
start_display 1024x768 800x480

# The program with no settings file beside it is the user's own saver.
mkdir -p "$tmp/bin" "$tmp/reds" "$tmp/blues" "$tmp/greens" "$XDG_CONFIG_HOME/tovrin"
ln -s "$tovrin" "$tmp/bin/tovrin"
convert -size 640x480 xc:'rgb(220,30,30)' "$tmp/reds/r1.png"
convert -size 640x480 xc:'rgb(160,20,20)' "$tmp/reds/r2.png"
convert -size 640x480 xc:'rgb(40,60,230)' "$tmp/blues/b1.png"
convert -size 640x480 xc:'rgb(20,20,150)' "$tmp/blues/b2.png"
convert -size 640x480 xc:'rgb(30,200,40)' "$tmp/greens/g1.png"
settings() {  # settings [EXTRA FOLDER LINE] [EXTRA MONITOR LINE]
  cat >"$XDG_CONFIG_HOME/tovrin/tovrin.ini" <<INI
[Set]
ImageInterval=1
ImageSequence=0
useeffects=
OwnShowPerMonitor=1
[PictureFolders]
$tmp/reds=1
$tmp/blues=1
${1:-}
[FolderMonitors]
$tmp/reds=1
$tmp/blues=2
${2:-}
INI
}

red() { local c=($1); [ "${c[0]}" -gt $((c[2] + 60)) ]; }
blue() { local c=($1); [ "${c[2]}" -gt $((c[0] + 60)) ]; }
green() { local c=($1); [ "${c[1]}" -gt $((c[0] + 60)) ]; }
# watch SECONDS: the colours at each monitor's centre, one shot each 0.3 s,
# "first|second" per line.
watch() {
  local until=$((SECONDS + $1))
  while [ $SECONDS -lt $until ]; do
    if shot "$tmp/shot.png"; then
      mapfile -t px < <(pixels_of "$tmp/shot.png" 512,384 1424,240)
      echo "${px[0]}|${px[1]}"
    fi
    sleep 0.3
  done
}

settings
run_saver "$tmp/bin/tovrin"
first_red=0 second_blue=0 wrong=""
while IFS='|' read -r a b; do
  [ "$a" = "0 0 0" ] || { red "$a" && first_red=1 || wrong+=" monitor 1: $a;"; }
  [ "$b" = "0 0 0" ] || { blue "$b" && second_blue=1 || wrong+=" monitor 2: $b;"; }
done < <(watch 8)
[ -z "$wrong" ] && pass "monitor 1 shows only red pictures, monitor 2 only blue ones" ||
  fail "a monitor showed another folder's picture:$wrong"
[ "$first_red$second_blue" = 11 ] && pass "each monitor shows its folder" ||
  fail "monitor 1 red: $first_red, monitor 2 blue: $second_blue; $(cat "$log")"
end_saver

settings "$tmp/greens=1" "$tmp/greens=3"
run_saver "$tmp/bin/tovrin"
green1=0 green2=0
while IFS='|' read -r a b; do
  green "$a" && green1=1
  green "$b" && green2=1
done < <(watch 8)
[ "$green1$green2" = 11 ] && pass "a folder for a monitor that is not there shows on both" ||
  fail "green on monitor 1: $green1, on monitor 2: $green2"
end_saver
lines=$(grep -c "monitors here" "$log" || true)
[ "$lines" = 1 ] && pass "stderr says so once: $(grep "monitors here" "$log")" ||
  fail "$lines lines about it on stderr: $(cat "$log")"
finish
