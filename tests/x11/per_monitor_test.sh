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

tovrin=$(readlink -f "${1:?usage: per_monitor_test.sh TOVRIN TOVRIN_SAMPLE}")
sample=$(readlink -f "${2:?}")
for tool in Xvfb xrandr xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

tmp=$(mktemp -d /tmp/tovrin-permon.XXXXXX)
xvfb=""
pid=""
pulse=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  if [ -n "$pulse" ]; then kill "$pulse" 2>/dev/null || true; wait "$pulse" 2>/dev/null || true; fi
  stop_private_display
  rm -rf "$tmp"
}
trap cleanup EXIT
# A command that fails outside a check ends the test: say which.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)"' ERR
source "$(dirname "$0")/private_display.sh"
unset XSCREENSAVER_WINDOW

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

"$sample" --out "$tmp/saver" --name saver --count 4 --solid --size 1600x600 --format png \
  --set Set.ImageInterval=2 --set Set.useeffects= --set Set.ImageSequence=0 \
  --set Set.ImageSameMonitor=1 --set Set.OwnShowPerMonitor=1
ln -s "$tovrin" "$tmp/saver/saver"

private_display "$tmp" 1824x768
xrandr --setmonitor '*MON1' 1024/271x768/203+0+0 screen >/dev/null
xrandr --setmonitor MON2 800/211x480/127+1024+0 none >/dev/null

# Music into a private PulseAudio null sink, when there is one.
if command -v pulseaudio >/dev/null && command -v pactl >/dev/null && command -v sox >/dev/null; then
  sox -n -r 44100 -c 2 "$tmp/saver/sample/tone.wav" synth 60 sine 440 vol 0.3
  printf '\n[Music]\ntone.wav=1\n' >>"$tmp/saver/saver.002"
  sed -i 's/^PlayMusic=0/PlayMusic=1/' "$tmp/saver/saver.002"
  cat >"$tmp/null.pa" <<'EOF'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=nullsink rate=44100 channels=2
set-default-sink nullsink
EOF
  HOME="$tmp" pulseaudio -n -F "$tmp/null.pa" --daemonize=no --exit-idle-time=-1 \
    --log-level=error >"$tmp/pulse.log" 2>&1 &
  pulse=$!
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "note: the PulseAudio server did not start"; kill "$pulse"; wait "$pulse" || true; pulse=""; }
fi

# pixels X,Y ...: the colours of these pixels of one shot as R,G,B, one a
# line.
pixels() {
  import -window root "$tmp/shot.png" 2>/dev/null || return 1
  local fmt="" p
  for p in "$@"; do
    fmt="$fmt%[fx:round(255*p{$p}.r)],%[fx:round(255*p{$p}.g)],%[fx:round(255*p{$p}.b)]\n"
  done
  convert "$tmp/shot.png" -format "$fmt" info:
}
black() { [ "$1" = "0,0,0" ]; }

# The visible windows of the process, as "WxH+X+Y" lines, sorted.
windows() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
      /Width:/{w=$NF} /Height:/{h=$NF} END{print w "x" h "+" x "+" y}'
  done | sort
}
window_on_second() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Absolute upper-left X:  1024' && { echo "$w"; return 0; }
  done
  return 1
}
ends() {  # ends PID: the process ends within 15 s; its status
  for _ in $(seq 150); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then return 1; fi
  wait "$1"
}
start_show() {
  "$tmp/saver/saver" /s >"$tmp/run.log" 2>&1 &
  pid=$!
}

start_show
# Centres of the two bands, and just outside the second monitor's band.
both=0 differ=0 fitted=0
for _ in $(seq 200); do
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
  [ "$both$differ$fitted" = 111 ] && break
  sleep 0.1
done
[ "$both" = 1 ] && pass "both monitors show a picture" || fail "a monitor shows nothing; $(cat "$tmp/run.log")"
[ "$differ" = 1 ] && pass "the monitors show different pictures" ||
  fail "the monitors never showed different pictures (${px[*]:-})"
[ "$fitted" = 1 ] && pass "each monitor's picture is fitted to that monitor" ||
  fail "the pictures are not fitted to their monitors (${px[*]:-})"
# The list in order, walked in turn: the first monitor shows the pictures 0
# and 2, the second 1 and 3 (a copy of the first would show 0 and 2 too).
first="" second=""
colours=(220,30,30 30,200,40 40,60,230 230,220,30)
for _ in $(seq 150); do
  mapfile -t px < <(pixels 512,384 1424,240)
  for i in 0 1 2 3; do
    if [ "${px[0]:-}" = "${colours[i]}" ] && [[ " $first " != *" $i "* ]]; then first="$first $i"; fi
    if [ "${px[1]:-}" = "${colours[i]}" ] && [[ " $second " != *" $i "* ]]; then second="$second $i"; fi
  done
  [ "$(wc -w <<<"$first$second")" -ge 4 ] && break
  sleep 0.1
done
first=$(tr ' ' '\n' <<<"$first" | sort | xargs) second=$(tr ' ' '\n' <<<"$second" | sort | xargs)
[ "$first" = "0 2" ] && [ "$second" = "1 3" ] &&
  pass "the first monitor shows pictures $first, the second $second" ||
  fail "pictures [$first] on the first monitor, [$second] on the second"

geometry=$(windows "$pid" | tr '\n' ' ')
[ "$geometry" = "1024x768+0+0 800x480+1024+0 " ] &&
  pass "one window per monitor, each with its monitor's geometry ($geometry)" ||
  fail "the windows are: $geometry"
count=$(pgrep -c -f "$tmp/saver/saver" || true)
[ "$count" = 1 ] && pass "one process runs" || fail "$count processes run"
if [ -n "$pulse" ]; then
  streams=0
  for _ in $(seq 100); do
    streams=$(pactl list short sink-inputs | wc -l)
    [ "$streams" -ge 1 ] && break
    sleep 0.1
  done
  sleep 1
  streams=$(pactl list short sink-inputs | wc -l)
  [ "$streams" = 1 ] && pass "the music plays once (one stream)" || fail "$streams music streams play"
else
  echo "skip: no PulseAudio server, the music is not checked"
fi

# A key sent to the second monitor's window ends both windows and the process.
if second=$(window_on_second "$pid"); then
  xdotool key --window "$second" a || true
  if ends "$pid"; then
    pass "a key on the second monitor ends the show"
  else
    fail "a key on the second monitor did not end the show (status $?; $(windows "$pid" | tr '\n' ' '))"
  fi
else
  fail "no window on the second monitor"
fi
pid=""

# A key with the pointer over the first monitor ends it too.
start_show
for _ in $(seq 150); do [ "$(windows "$pid" | wc -l)" = 2 ] && break; sleep 0.1; done
sleep 0.5
xdotool mousemove 300 300 key a || true
if ends "$pid"; then
  pass "a key on the first monitor ends the show"
else
  fail "a key on the first monitor did not end the show (status $?)"
fi
pid=""

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all per-monitor checks passed"
