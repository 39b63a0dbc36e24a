#!/usr/bin/env bash
# The real program under a Wayland compositor: sway headless with two
# outputs (1024x768, and 800x600 to its right), run as a throwaway user
# (sway refuses root), with no X display, so that the program chooses Qt's
# wayland platform itself.
#   the show is full screen on both outputs (the tree reports both windows
#   full screen, on different outputs, and no title bar takes room), and both
#   outputs show the first picture; with ImageSameMonitor off each output
#   shows its own part of a picture as wide as the layout; with
#   OwnShowPerMonitor on each output has a show of its own: both full
#   screen, different pictures at some moment, a key ends both
#   exit rules, as on X11: a key ends the default show; with OnlyEscKeyExit
#   another key does not, Escape does. (The headless seat has no pointer for
#   clients: "swaymsg seat - cursor press" reaches no program, so buttons and
#   moves are tested under X11 only, through the same filter.)
#   /p with a window id: one line on stderr, status 0, no window
#   the platform: Wayland when DISPLAY does not open; a platform chosen in
#   QT_QPA_PLATFORM that cannot be reached: one line, status 1; a list of
#   platforms: the first that can be reached
#   the compositor going away mid-show ends the program
#
#   sway_test.sh TOVRIN TOVRIN_SAMPLE
set -euo pipefail

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample -- "$@"
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  [ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland*' -print -quit 2>/dev/null)" ] ||
  skip "Qt's wayland platform (qt6-wayland) is missing"
need_root "to make a throwaway user for sway"
harness_begin sway sway swaymsg grim wtype useradd runuser python3 convert
make_user tvsway
unset DISPLAY
# The throwaway user may not read the build tree: the savers carry copies.
SAVER_COPY=1
SAVER_DEFAULTS=(--solid --count 2 --size 1024x768 --set Set.ImageInterval=30 --set Set.useeffects=)
make_saver plain
make_saver onlyesc --set Set.OnlyEscKeyExit=1
# One picture as wide as the layout: red over the first output, blue over
# the second.
make_saver span --count 1 --size 1824x768 --format png --set Set.ImageSameMonitor=0
convert -size 1024x768 xc:'rgb(220,30,30)' -size 800x768 xc:'rgb(40,60,230)' +append \
  "$tmp/span/sample/solid0.png"
# Four flat colours, a new one every 2 seconds, a show per output.
make_saver own --count 4 --format png --set Set.ImageInterval=2 --set Set.ImageSameMonitor=1 \
  --set Set.OwnShowPerMonitor=1
give_user "$tmp/plain" "$tmp/onlyesc" "$tmp/span" "$tmp/own"
start_sway 1024x768 800x600 || skip "sway did not start: $(tail -5 "$tmp/sway.log")"

run_saver() {  # run_saver NAME [ARGS]: starts $tmp/NAME/NAME (default /s) as the user; sets pid
  local name=$1
  shift
  log=$tmp/$name.log
  as_user "$tmp/$name/$name" "${@:-/s}" >"$log" 2>&1 &
  pid=$!
  track "$pid"
}
# wtype's virtual keyboard exists only while wtype runs, and the headless
# seat has no other: a key typed at once can reach the program before it has
# bound the new keyboard. "-s 1000" waits with the keyboard in place first.
end_saver() {  # end_saver SIGNAL: sends SIGNAL to the program started by run_saver
  signal_user_program "$1" "$pid"
}
# stop_saver: whatever still runs of the last program ends
stop_saver() {
  if [ -n "$pid" ] && alive "$pid"; then
    end_saver TERM
    wait_exit "$pid" 10 || { end_saver KILL; wait_exit "$pid" 10 || true; }
  fi
  pid=""
}
wait_windows() { wait_for full_screen_windows "$1"; }
colour_at() { pixel "$@"; }
wait_colour() { wait_pixel "$@"; }
red="220 30 30"

# ---- the platform: a display that does not open leaves Wayland; a chosen
# platform that cannot be reached is one line and status 1
for case in "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-9" "QT_QPA_PLATFORM=xcb DISPLAY=:999"; do
  USER_ENV=($case)
  run_saver plain
  USER_ENV=()
  if ends_with "$pid" 1 && [ "$(wc -l <"$log")" -eq 1 ]; then
    pass "$case: $(cat "$log")"
  else
    fail "$case: status ${status:-running}; [$(cat "$log")]"
    end_saver KILL
  fi
  pid=""
done

# ---- a list of platforms is tried in its order: an X display that does
# not open is passed over for the compositor
USER_ENV=("QT_QPA_PLATFORM=xcb;wayland" DISPLAY=:999)
run_saver plain
USER_ENV=()
if wait_windows 2; then
  pass "QT_QPA_PLATFORM=xcb;wayland: the show is on the compositor"
else
  fail "QT_QPA_PLATFORM=xcb;wayland: $(sway_windows | tr '\n' ';'); $(cat "$log")"
fi
stop_saver

# ---- full screen on both outputs, the picture on both, a key ends it (an
# X display that does not open is passed over)
USER_ENV=(DISPLAY=:999)
run_saver plain
USER_ENV=()
if wait_windows 2; then
  w=$(sway_windows | tr '\n' ';')
  if [ "$w" = "1 HEADLESS-1 0 0 1024 768;1 HEADLESS-2 1024 0 800 600;" ]; then
    pass "full screen on both outputs, no title bar: $w"
  else
    fail "windows in the tree: $w"
  fi
else
  fail "not full screen on both outputs: $(sway_windows | tr '\n' ';'); $(cat "$log")"
fi
if wait_colour 512 384 "$red" && wait_colour 1424 300 "$red"; then
  pass "both outputs show the picture"
else
  fail "pictures: $(colour_at 512 384) / $(colour_at 1424 300)"
fi
# The show draws with the raster engine: no GL driver is loaded for it (a
# driver unloaded at exit left a block that LeakSanitizer could not name).
drivers=$(grep -oE '[^ /]*(dri\.so|EGL_mesa|libLLVM)[^ ]*' "/proc/$(user_program "$pid")/maps" | sort -u | tr '\n' ' ' || true)
[ -z "$drivers" ] && pass "no GL driver loaded" || fail "GL drivers loaded: $drivers"
as_user wtype -s 1000 a
if ended_cleanly "$pid"; then
  pass "a key ends the show; the work folder is empty"
else
  fail "key: status ${status:-running}, $(work_files) files; $(cat "$log")"
fi
stop_saver

# ---- ImageSameMonitor off: each output shows its own part of one picture
run_saver span
if wait_windows 2 && wait_colour 512 384 "$red" && wait_colour 1424 300 "40 60 230"; then
  pass "ImageSameMonitor off: each output shows its part of the picture"
else
  fail "ImageSameMonitor off: $(colour_at 512 384) / $(colour_at 1424 300); windows $(sway_windows | tr '\n' ';')"
fi
stop_saver

# ---- OwnShowPerMonitor: a show of its own on each output
run_saver own
if wait_windows 2; then
  w=$(sway_windows | tr '\n' ';')
  [ "$w" = "1 HEADLESS-1 0 0 1024 768;1 HEADLESS-2 1024 0 800 600;" ] &&
    pass "own shows: a full-screen window on each output: $w" || fail "own shows: windows $w"
  # The list in order, walked in turn: the first output shows the pictures
  # 0 and 2, the second 1 and 3 (a copy of the first would show 0 and 2).
  wait_for pictures_seen 512,384 1424,300 || true
  first=$(sorted_seen 0) second=$(sorted_seen 1)
  [ "$first" = "0 2" ] && [ "$second" = "1 3" ] &&
    pass "own shows: the first output shows pictures $first, the second $second" ||
    fail "own shows: pictures [$first] on the first output, [$second] on the second"
  as_user wtype -s 1000 a
  if ends_with "$pid" 0; then
    pass "own shows: a key ends both"
  else
    fail "own shows: a key did not end the show; $(cat "$log")"
  fi
else
  fail "own shows: not full screen on both outputs: $(sway_windows | tr '\n' ';'); $(cat "$log")"
fi
stop_saver

# ---- OnlyEscKeyExit: another key does not end it, Escape does
run_saver onlyesc
if wait_windows 2 && wait_colour 512 384 "$red"; then
  as_user wtype -s 1000 a
  settle 1
  if ! alive "$pid"; then
    wait_exit "$pid" 1 || true
    fail "only Escape: ended on another key (status ${status:-?}); $(cat "$log")"
  else
    as_user wtype -s 1000 -k Escape
    if ends_with "$pid" 0; then
      pass "only Escape: another key is ignored, Escape ends the show"
    else
      fail "only Escape: Escape did not end the show"
    fi
  fi
else
  fail "only Escape: the show did not start"
fi
stop_saver

# ---- a preview into another program's window has no counterpart here
run_saver plain /p 12345
if ends_with "$pid" 0 10 && [ "$(wc -l <"$log")" -eq 1 ]; then
  pass "/p under Wayland: status 0, one line: $(cat "$log")"
else
  fail "/p under Wayland: status ${status:-running}; [$(cat "$log")]"
fi
stop_saver

# ---- the compositor goes away mid-show: the program ends
run_saver plain
if wait_windows 2; then
  stop_sway
  if wait_exit "$pid"; then
    pass "the compositor went away: the program ended (status $status)"
  else
    fail "the compositor went away: the program still runs; $(cat "$log")"
  fi
else
  fail "compositor gone: the show did not start"
fi
stop_saver
finish
