#!/usr/bin/env bash
# The user's own saver with phone photos: a ~/Pictures holding one HEIC, one
# AVIF and one JPEG XL picture, and a HEIC picture named .jpg (as some phones
# and messengers export them), under a private Xvfb, a new picture every
# second, no transitions:
#   each of the four colours shows at the centre of the screen
#   a key ends the show
#
#   phone_photos_test.sh TOVRIN
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin -- "$@"
harness_begin phone Xvfb import convert heif-enc avifenc cjxl
private_env "$tmp/home"
start_display 640x480

# The program with no settings file beside it is the user's own saver.
mkdir -p "$tmp/bin" "$tmp/src" "$HOME/Pictures" "$XDG_CONFIG_HOME/tovrin"
ln -s "$tovrin" "$tmp/bin/tovrin"
red="220 30 30" green="30 200 40" blue="40 60 230" yellow="230 210 40"
# Full-colour PNGs: the encoders misread a palette one.
flat() { convert -size 320x240 "xc:rgb(${2// /,})" "PNG24:$tmp/src/$1.png"; }
flat red "$red"
flat green "$green"
flat blue "$blue"
flat yellow "$yellow"
P=$HOME/Pictures
heif-enc -q 90 -o "$P/a.heic" "$tmp/src/red.png" >/dev/null
avifenc --min 0 --max 10 "$tmp/src/green.png" "$P/b.avif" >/dev/null
cjxl -q 90 "$tmp/src/blue.png" "$P/c.jxl" >/dev/null 2>&1
heif-enc -q 90 -o "$P/d.jpg" "$tmp/src/yellow.png" >/dev/null
cat >"$XDG_CONFIG_HOME/tovrin/tovrin.ini" <<INI
[Set]
ImageInterval=1
useeffects=
[PictureFolders]
$P=1
INI

run_saver "$tmp/bin/tovrin"
# showed SAMPLES "R G B": one of the samples ("R G B;" each) is that colour;
# lossy codecs move a flat colour a little, which near() allows for.
showed() {
  local s
  while IFS= read -r s; do near "$s" "$2" && return 0; done < <(tr ';' '\n' <<<"$1")
  return 1
}
all_showed() {
  local c
  for c in "$red" "$green" "$blue" "$yellow"; do showed "$seen" "$c" || return 1; done
}
seen=""
until=$((SECONDS + 30))
while [ $SECONDS -lt $until ] && ! all_showed; do
  seen+="$(pixel 320 240);"
  sleep 0.2
done
for name in "HEIC:$red" "AVIF:$green" "JPEG XL:$blue" "HEIC named .jpg:$yellow"; do
  showed "$seen" "${name#*:}" && pass "the ${name%%:*} picture shows" ||
    fail "the ${name%%:*} picture never showed (seen: $(tr ';' '\n' <<<"$seen" | sort -u | xargs -d '\n'))"
done
xdotool key a
check "a key ends the show" ends_with "$pid" 0
finish
