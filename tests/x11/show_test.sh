#!/usr/bin/env bash
# The real program's full-screen show under a private Xvfb, driven with
# xdotool:
#   the show covers the screen and advances from picture to picture, and
#   holds the keyboard and pointer grabs while it runs
#   exit rules: default (key, left or right click; not moves, middle button
#   or wheel), OnlyEscKeyExit, MouseMove (the 21st move in a period),
#   ShowCursor (any key only)
#   a second instance ends at once without a window
#   SIGTERM ends a run with status 0 and an empty work folder
#   two monitors with ImageSameMonitor on (mirror window) and off (one
#   window over both)
#   a saver packed by tovrin-pack shows the pictures it carries
#   garbage settings, no usable picture, a truncated payload: a window on the
#   background that ends on a key, with no files left
#   with a window manager (openbox): the show covers another window, and that
#   window is in front again afterwards
#
#   show_test.sh TOVRIN TOVRIN_SAMPLE TOVRIN_PACK
set -euo pipefail

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample pack -- "$@"
harness_begin show Xvfb import convert xdotool xrandr xwininfo
start_display 1024x768
colour=("${SOLID[@]}")
centre=(512 384)
# still_running PID: alive after the input had time to arrive
still_running() {
  settle 0.4
  alive "$1"
}

# ---- the show covers the screen and advances
make_saver plain
run_saver plain
if wait_pixel 5 5 "${colour[0]}" && wait_pixel 1018 762 "${colour[0]}"; then
  pass "first picture covers the screen"
else
  fail "first picture does not cover the screen: $(pixel 5 5) / $(pixel 1018 762)"
fi
if wait_pixel "${centre[@]}" "${colour[1]}" && wait_pixel "${centre[@]}" "${colour[2]}"; then
  pass "the show advances in order"
else
  fail "the show does not advance: $(pixel "${centre[@]}")"
fi

# ---- while the show runs, no other client can take the keyboard or the pointer
if wait_for grabbed; then
  pass "keyboard and pointer are grabbed"
else
  fail "grabs: keyboard and pointer are [$(grabs)]"
fi

# ---- a second instance ends at once with no window
first=$pid
run_saver "$tmp/plain/plain"
if ends_with "$pid" 0 10; then
  pass "second instance ends at once"
else
  fail "second instance did not end (status ${status:-?})"
fi
alive "$first" && pass "first instance still runs" || fail "first instance ended"

# ---- SIGTERM ends the run cleanly
kill -TERM "$first"
if ended_cleanly "$first"; then
  pass "SIGTERM ends the run; the work folder is empty"
else
  fail "SIGTERM: status ${status:-?}, $(work_files) files left; $(cat "$tmp/plain.log")"
fi

# ---- exit rules: (settings, input that must not end the show, input that must)
exit_rule() {  # exit_rule NAME "IGNORED XDOTOOL ARGS" "ENDING XDOTOOL ARGS" [--set ...]...
  local name=$1 ignored=$2 ending=$3
  shift 3
  make_saver "$name" "$@"
  run_saver "$name"
  if ! wait_pixel "${centre[@]}" "${colour[0]}"; then
    fail "$name: the show did not start"
    end_saver
    return
  fi
  if [ -n "$ignored" ]; then
    # shellcheck disable=SC2086
    xdotool $ignored
    if ! still_running "$pid"; then
      fail "$name: ended on: $ignored"
      return
    fi
  fi
  # shellcheck disable=SC2086
  xdotool $ending
  if ends_with "$pid" 0; then
    pass "$name: ends on [$ending] and not before"
  else
    fail "$name: did not end on: $ending"
    end_saver
  fi
}

exit_rule default-key "$(moves 5) click 2 click 4 click 5" "key a"
exit_rule default-left "$(moves 5)" "click 1"
exit_rule default-right "" "click 3"
exit_rule only-esc "key a key Return click 1 click 3 $(moves 30)" "key Escape" \
  --set Set.OnlyEscKeyExit=1 --set Set.MouseMove=1
exit_rule show-cursor "click 1 click 3 $(moves 30)" "key a" \
  --set Set.ShowCursor=1 --set Set.KeyboardPress=0 --set Set.MouseMove=1
exit_rule nothing-set "click 1 $(moves 30)" "key b" \
  --set Set.MousePress=0 --set Set.KeyboardPress=0

# MouseMove: 20 moves in one 3-second period are tolerated, the 21st ends
# the show. The period's start is the program's own, so an attempt whose
# moves straddle a period boundary is repeated after a quiet period.
make_saver mousemove --set Set.MouseMove=1 --set Set.KeyboardPress=0 --set Set.MousePress=0
run_saver mousemove
ended=""
if wait_pixel "${centre[@]}" "${colour[0]}"; then
  for attempt in 1 2 3 4; do
    # shellcheck disable=SC2046
    xdotool $(moves 20)
    if ! still_running "$pid"; then
      fail "mousemove: ended within 20 moves"
      ended=early
      break
    fi
    xdotool mousemove 300 300
    # Ending may take a while (a sanitizer's exit checks): wait generously.
    if wait_exit "$pid" 10; then
      ended=yes
      break
    fi
    xdotool sleep 3.2  # a quiet period: the count is back at 20
  done
fi
case "$ended" in
  yes) pass "mousemove: 20 moves tolerated, the 21st ends the show" ;;
  early) ;;
  *) fail "mousemove: the 21st move did not end the show"; end_saver ;;
esac

# ---- bad input: garbage settings, no usable picture, a truncated payload.
# The show stays on the background, ends on a key and leaves no files.
bad_saver() {  # bad_saver LABEL PROGRAM
  run_saver "$2"
  local up=""
  wait_for has_window "$pid" && up=1
  xdotool key a
  if [ -n "$up" ] && ended_cleanly "$pid"; then
    pass "$1: a window on the background, ended by a key, no files left"
  else
    fail "$1: window ${up:-none}, status ${status:-?}, $(work_files) files; $(cat "$log")"
    end_saver
  fi
}
saver_with_settings garbage ""
head -c 3000 /dev/urandom >"$tmp/garbage/garbage.002"
bad_saver "garbage settings" garbage
saver_with_settings missing '[Set]\nImageInterval=1\n[Pictures]\ngone.jpg=1\nnot-a-picture.png=1\n'
mkdir -p "$tmp/missing/sample"
echo "this is no picture" >"$tmp/missing/sample/not-a-picture.png"
bad_saver "no usable picture" missing

# ---- a packed saver shows its own pictures (no sample folder beside it)
pack_sample own-pictures
run_saver "$tmp/packed/own-pictures"
if wait_pixel "${centre[@]}" "${colour[0]}" && wait_pixel "${centre[@]}" "${colour[1]}"; then
  pass "packed saver shows the pictures it carries"
else
  fail "packed saver: $(pixel "${centre[@]}"); $(cat "$log")"
fi
end_saver
work_empty && pass "packed saver leaves no files" || fail "packed saver left files"
size=$(stat -c %s "$tmp/packed/own-pictures")
head -c $((size - 40)) "$tmp/packed/own-pictures" >"$tmp/packed/truncated"
chmod +x "$tmp/packed/truncated"
bad_saver "truncated payload" "$tmp/packed/truncated"

# ---- with a window manager: the show covers the screen above another
# window, and the window that was in front before is in front again after
if command -v openbox >/dev/null && command -v xmessage >/dev/null; then
  start_bg "$tmp/wm.log" openbox --sm-disable
  wm=$bg
  start_bg "$tmp/other.log" xmessage -geometry 300x100+50+50 "in front before the show"
  other=$bg
  # On a loaded machine the window manager and the other window can take a
  # while; the check needs that window in front first.
  front="" candidate=""
  in_front() {
    candidate=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -1 || true)
    [ -n "$candidate" ] && xdotool windowactivate --sync "$candidate" >/dev/null 2>&1 &&
      [ "$(xdotool getactivewindow 2>/dev/null)" = "$candidate" ]
  }
  wait_for in_front && front=$candidate
  run_saver plain
  if wait_pixel 100 100 "${colour[0]}"; then
    pass "with a window manager: the show covers the other window"
  else
    fail "with a window manager: $(pixel 100 100) at (100, 100)"
  fi
  xdotool key a
  wait_exit "$pid" || end_saver
  now=""
  front_again() {
    now=$(xdotool getactivewindow 2>/dev/null || true)
    [ "$now" = "$front" ]
  }
  wait_for front_again || true
  if [ -z "$front" ]; then
    echo "skip: foreground: no window could be put in front before the show (last seen [$candidate])"
  elif [ "$now" = "$front" ]; then
    pass "the window in front before is in front again"
  else
    fail "foreground: before [$front], after [$now]"
  fi
  end_pid "$other"
  end_pid "$wm"
fi

# ---- two monitors: 1024x768 (primary) and 800x600 to its right
stop_display
start_display 1024x768 800x600
# (blue background: the setting is 0x00BBGGRR)
make_saver mirror --set Set.ImageSameMonitor=1 --set Set.BackgroundColor=16711680
make_saver span --set Set.ImageSameMonitor=0 --set Set.BackgroundColor=16711680

run_saver mirror
if wait_pixel 512 384 "${colour[0]}" && wait_pixel 1424 300 "${colour[0]}" &&
  wait_pixel 512 384 "${colour[1]}" && wait_pixel 1424 300 "${colour[1]}"; then
  pass "mirror: the second monitor shows the show scaled"
else
  fail "mirror: monitor 2 shows $(pixel 1424 300), monitor 1 $(pixel 512 384)"
fi
geoms=$(window_geometries "$pid" | tr '\n' ' ')
[ "$geoms" = "1024x768+0+0 800x600+1024+0 " ] && pass "mirror: windows $geoms" ||
  fail "mirror: windows are [$geoms]"
end_saver

run_saver span
if wait_pixel 512 384 "${colour[0]}" && wait_pixel 1800 700 "0 0 255"; then
  pass "span: one window over both monitors, background beside the picture"
else
  fail "span: $(pixel 512 384) / $(pixel 1800 700)"
fi
geoms=$(window_geometries "$pid" | tr '\n' ' ')
[ "$geoms" = "1824x768+0+0 " ] && pass "span: window $geoms" || fail "span: windows are [$geoms]"
end_saver
work_empty || fail "files left in the work folder"
finish
