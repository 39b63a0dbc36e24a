#!/usr/bin/env bash
# A show of its own on each monitor (OwnShowPerMonitor on, ImageSameMonitor
# on too: the own shows win) under a private Xvfb with two monitors (1024x768
# primary, 800x480 to its right: another shape, so that a picture fitted to
# it differs from a scaled copy of the first), no window manager.
# Flat-coloured wide pictures (1600x600, each fitted to a band as wide as
# its monitor), a new one every 2 seconds, shown without a transition:
#   both monitors show a picture, and at some moment two different ones
#   each monitor's picture is fitted to that monitor (the band's height)
#   the list in order is walked in turn: monitor 1 shows the pictures 0 and
#   2, monitor 2 the pictures 1 and 3
#   the program's visible windows are exactly one per monitor, each with
#   its monitor's geometry (no mirror, no spanning window)
#   one process runs, and with a private PulseAudio server one stream plays
#   (skipped without pulseaudio)
#   a key sent to the second monitor's window ends the show: every window
#   goes and the process ends; so does a key pressed with the pointer over
#   the first monitor
#
#   per_monitor_test.sh TOVRIN TOVRIN_SAMPLE
set -euo pipefail

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample -- "$@"
harness_begin permon Xvfb xrandr xdotool xwininfo import convert

make_saver saver --count 4 --size 1600x600 --format png --set Set.ImageInterval=2 \
  --set Set.useeffects= --set Set.ImageSequence=0 --set Set.ImageSameMonitor=1 \
  --set Set.OwnShowPerMonitor=1
start_display 1024x768 800x480

# Music into a private PulseAudio null sink, when there is one.
pulse=""
if command -v sox >/dev/null && start_pulse; then
  sox -n -r 44100 -c 2 "$tmp/saver/sample/tone.wav" synth 60 sine 440 vol 0.3
  printf '\n[Music]\ntone.wav=1\n' >>"$tmp/saver/saver.002"
  sed -i 's/^PlayMusic=0/PlayMusic=1/' "$tmp/saver/saver.002"
fi

# pixels X,Y ...: the colours of these pixels of one shot, one a line.
pixels() { shot "$tmp/shot.png" && pixels_of "$tmp/shot.png" "$@"; }
black() { [ "$1" = "0 0 0" ]; }
window_on_second() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Absolute upper-left X:  1024' && { echo "$w"; return 0; }
  done
  return 1
}
start_show() { run_saver saver; }

start_show
# Centres of the two bands, and just outside the second monitor's band.
both=0 differ=0 fitted=0
seen_both() {
  mapfile -t px < <(pixels 512,384 1424,240 512,200 512,180 1424,100 1424,80)
  if [ "${#px[@]}" -eq 6 ] && ! black "${px[0]}" && ! black "${px[1]}"; then
    both=1
    [ "${px[0]}" != "${px[1]}" ] && differ=1
    # Monitor 1: the band is 384 rows high (192..575); monitor 2: 300 rows
    # (90..389), where a scaled copy of monitor 1 has 240 (120..359).
    if ! black "${px[2]}" && black "${px[3]}" && ! black "${px[4]}" && black "${px[5]}"; then
      fitted=1
    fi
  fi
  [ "$both$differ$fitted" = 111 ]
}
wait_for seen_both || true
[ "$both" = 1 ] && pass "both monitors show a picture" || fail "a monitor shows nothing; $(cat "$log")"
[ "$differ" = 1 ] && pass "the monitors show different pictures" ||
  fail "the monitors never showed different pictures (${px[*]:-})"
[ "$fitted" = 1 ] && pass "each monitor's picture is fitted to that monitor" ||
  fail "the pictures are not fitted to their monitors (${px[*]:-})"
# The list in order, walked in turn: the first monitor shows the pictures 0
# and 2, the second 1 and 3 (a copy of the first would show 0 and 2 too).
wait_for pictures_seen 512,384 1424,240 || true
first=$(sorted_seen 0) second=$(sorted_seen 1)
[ "$first" = "0 2" ] && [ "$second" = "1 3" ] &&
  pass "the first monitor shows pictures $first, the second $second" ||
  fail "pictures [$first] on the first monitor, [$second] on the second"

geometry=$(window_geometries "$pid" | tr '\n' ' ')
[ "$geometry" = "1024x768+0+0 800x480+1024+0 " ] &&
  pass "one window per monitor, each with its monitor's geometry ($geometry)" ||
  fail "the windows are: $geometry"
count=$(pgrep -c -f "$tmp/saver/saver" || true)
[ "$count" = 1 ] && pass "one process runs" || fail "$count processes run"
if [ -n "$pulse" ]; then
  playing() { [ "$(streams)" -ge 1 ]; }
  wait_for playing || true
  settle 1
  streams=$(streams)
  [ "$streams" = 1 ] && pass "the music plays once (one stream)" || fail "$streams music streams play"
else
  echo "skip: no PulseAudio server, the music is not checked"
fi

# A key sent to the second monitor's window ends both windows and the process.
if second=$(window_on_second "$pid"); then
  xdotool key --window "$second" a || true
  if ends_with "$pid" 0; then
    pass "a key on the second monitor ends the show"
  else
    fail "a key on the second monitor did not end the show (status ${status:-running}; $(window_geometries "$pid" | tr '\n' ' '))"
  fi
else
  fail "no window on the second monitor"
fi

# A key with the pointer over the first monitor ends it too.
start_show
two_windows() { [ "$(window_geometries "$pid" | wc -l)" = 2 ]; }
wait_for two_windows || true
settle 0.5
xdotool mousemove 300 300 key a || true
if ends_with "$pid" 0; then
  pass "a key on the first monitor ends the show"
else
  fail "a key on the first monitor did not end the show (status ${status:-running})"
fi
finish
