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

tovrin=$(readlink -f "${1:?usage: show_test.sh TOVRIN TOVRIN_SAMPLE TOVRIN_PACK}")
sample=$(readlink -f "${2:?}")
pack=$(readlink -f "${3:?}")
for tool in Xvfb import convert xdotool xrandr xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

tmp=$(mktemp -d /tmp/tovrin-show.XXXXXX)
xvfb=""
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  stop_x
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

export QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset XSCREENSAVER_WINDOW

start_x() {  # start_x WxH: a fresh server; sets DISPLAY
  rm -f "$tmp/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$tmp/display")"
}
stop_x() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  xvfb=""
}

# The colours tovrin-sample --solid gives its pictures 0, 1, 2, ...
colour=("220 30 30" "30 200 40" "40 60 230" "230 220 30")

make_saver() {  # make_saver NAME [--set S.K=V]...: a saver under test in $tmp/NAME/
  local name=$1; shift
  mkdir -p "$tmp/$name"
  "$sample" --out "$tmp/$name" --name "$name" --solid --count 4 --size "$SIZE" \
    --set Set.ImageInterval=1 "$@"
  ln -sf "$tovrin" "$tmp/$name/$name"
}

run_saver() {  # run_saver NAME: starts $tmp/NAME/NAME /s; sets pid
  "$tmp/$1/$1" /s >"$tmp/$1.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}

pixel() {  # pixel X Y: "R G B" of the screen
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
near() {  # near "R G B" "R G B": within 16 in each component
  local a=($1) b=($2)
  [ ${#a[@]} -eq 3 ] || return 1
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    [ ${d#-} -le 16 ] || return 1
  done
}
wait_pixel() {  # wait_pixel X Y "R G B" [SECONDS]
  local until=$((SECONDS + ${4:-15}))
  while [ $SECONDS -lt $until ]; do
    near "$(pixel "$1" "$2")" "$3" && return 0
    sleep 0.1
  done
  return 1
}
wait_exit() {  # wait_exit PID [SECONDS]: true when it ended; its status in $status
  local until=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $until ]; do
    if ! kill -0 "$1" 2>/dev/null; then
      status=0
      wait "$1" || status=$?
      return 0
    fi
    sleep 0.05
  done
  return 1
}
still_running() {  # still_running PID: alive after the input had time to arrive
  xdotool sleep 0.4
  kill -0 "$1" 2>/dev/null
}
work_files() { find "$XDG_RUNTIME_DIR/Tovrin" -type f 2>/dev/null | wc -l; }
end_run() {  # end_run PID: SIGTERM and reap
  kill -TERM "$1" 2>/dev/null || true
  wait_exit "$1" 10 || kill -KILL "$1" 2>/dev/null || true
}

SIZE=1024x768
start_x 1024x768
centre=(512 384)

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
cat >"$tmp/grab.c" <<'C'
#include <X11/Xlib.h>
#include <stdio.h>
int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  Window r = DefaultRootWindow(d);
  int k = XGrabKeyboard(d, r, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  int p = XGrabPointer(d, r, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  printf("%s %s\n", k == AlreadyGrabbed ? "taken" : "free", p == AlreadyGrabbed ? "taken" : "free");
  return 0;
}
C
if cc -o "$tmp/grab" "$tmp/grab.c" -lX11 2>/dev/null; then
  grabs=""
  for _ in $(seq 50); do
    grabs=$("$tmp/grab")
    [ "$grabs" = "taken taken" ] && break
    sleep 0.1
  done
  [ "$grabs" = "taken taken" ] && pass "keyboard and pointer are grabbed" ||
    fail "grabs: keyboard and pointer are [$grabs]"
fi

# ---- a second instance ends at once with no window
"$tmp/plain/plain" /s >"$tmp/second.log" 2>&1 &
second=$!
pids+=("$second")
if wait_exit "$second" 10 && [ "$status" -eq 0 ]; then
  pass "second instance ends at once"
else
  fail "second instance did not end (status ${status:-?})"
fi
kill -0 "$pid" 2>/dev/null && pass "first instance still runs" || fail "first instance ended"

# ---- SIGTERM ends the run cleanly
kill -TERM "$pid"
if wait_exit "$pid" 10 && [ "$status" -eq 0 ] && [ "$(work_files)" -eq 0 ]; then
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
    end_run "$pid"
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
  if wait_exit "$pid" 10 && [ "$status" -eq 0 ]; then
    pass "$name: ends on [$ending] and not before"
  else
    fail "$name: did not end on: $ending"
    end_run "$pid"
  fi
}
moves() {  # moves N: xdotool arguments for N single pointer moves
  local i args=""
  for i in $(seq "$1"); do args+=" mousemove $((100 + (i % 2) * 7)) $((100 + i)) sleep 0.01"; done
  echo "$args"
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
  *) fail "mousemove: the 21st move did not end the show"; end_run "$pid" ;;
esac

# ---- bad input: garbage settings, no usable picture, a truncated payload.
# The show stays on the background, ends on a key and leaves no files.
bad_saver() {  # bad_saver LABEL PROGRAM
  "$2" /s >"$tmp/bad.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  local up=""
  for _ in $(seq 100); do
    [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ] && up=1 && break
    sleep 0.1
  done
  xdotool key a
  if [ -n "$up" ] && wait_exit "$pid" 10 && [ "$status" -eq 0 ] && [ "$(work_files)" -eq 0 ]; then
    pass "$1: a window on the background, ended by a key, no files left"
  else
    fail "$1: window ${up:-none}, status ${status:-?}, $(work_files) files; $(cat "$tmp/bad.log")"
    end_run "$pid"
  fi
}
mkdir -p "$tmp/garbage"
head -c 3000 /dev/urandom >"$tmp/garbage/garbage.002"
ln -s "$tovrin" "$tmp/garbage/garbage"
bad_saver "garbage settings" "$tmp/garbage/garbage"
mkdir -p "$tmp/missing/sample"
printf '[Set]\nImageInterval=1\n[Pictures]\ngone.jpg=1\nnot-a-picture.png=1\n' \
  >"$tmp/missing/missing.002"
echo "this is no picture" >"$tmp/missing/sample/not-a-picture.png"
ln -s "$tovrin" "$tmp/missing/missing"
bad_saver "no usable picture" "$tmp/missing/missing"

# ---- a packed saver shows its own pictures (no sample folder beside it)
make_saver packsrc
mkdir "$tmp/packed"
members=()
for f in "$tmp/packsrc/sample/"*; do members+=(--member "$f"); done
"$pack" --player "$tovrin" --settings "$tmp/packsrc/packsrc.002" "${members[@]}" \
  --out "$tmp/packed/own-pictures"
"$tmp/packed/own-pictures" /s >"$tmp/packed.log" 2>&1 &
pid=$!
pids+=("$pid")
if wait_pixel "${centre[@]}" "${colour[0]}" && wait_pixel "${centre[@]}" "${colour[1]}"; then
  pass "packed saver shows the pictures it carries"
else
  fail "packed saver: $(pixel "${centre[@]}"); $(cat "$tmp/packed.log")"
fi
end_run "$pid"
[ "$(work_files)" -eq 0 ] && pass "packed saver leaves no files" || fail "packed saver left files"
size=$(stat -c %s "$tmp/packed/own-pictures")
head -c $((size - 40)) "$tmp/packed/own-pictures" >"$tmp/packed/truncated"
chmod +x "$tmp/packed/truncated"
bad_saver "truncated payload" "$tmp/packed/truncated"

# ---- with a window manager: the show covers the screen above another
# window, and the window that was in front before is in front again after
if command -v openbox >/dev/null && command -v xmessage >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  pids+=("$wm")
  xmessage -geometry 300x100+50+50 "in front before the show" &
  other=$!
  pids+=("$other")
  # On a loaded machine the window manager and the other window can take a
  # while; the check needs that window in front first.
  front="" candidate=""
  for _ in $(seq 300); do
    candidate=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -1 || true)
    if [ -n "$candidate" ] && xdotool windowactivate --sync "$candidate" >/dev/null 2>&1 &&
      [ "$(xdotool getactivewindow 2>/dev/null)" = "$candidate" ]; then
      front=$candidate
      break
    fi
    sleep 0.1
  done
  run_saver plain
  if wait_pixel 100 100 "${colour[0]}"; then
    pass "with a window manager: the show covers the other window"
  else
    fail "with a window manager: $(pixel 100 100) at (100, 100)"
  fi
  xdotool key a
  wait_exit "$pid" 10 || end_run "$pid"
  now=""
  for _ in $(seq 100); do
    now=$(xdotool getactivewindow 2>/dev/null || true)
    [ "$now" = "$front" ] && break
    sleep 0.1
  done
  if [ -z "$front" ]; then
    echo "skip: foreground: no window could be put in front before the show (last seen [$candidate])"
  elif [ "$now" = "$front" ]; then
    pass "the window in front before is in front again"
  else
    fail "foreground: before [$front], after [$now]"
  fi
  kill "$other" "$wm" 2>/dev/null || true
  wait "$other" "$wm" 2>/dev/null || true
fi

# ---- two monitors: 1024x768 (primary) and 800x600 to its right
stop_x
SIZE=1024x768
start_x 1824x768
xrandr --setmonitor '*MON1' 1024/271x768/203+0+0 screen >/dev/null
xrandr --setmonitor MON2 800/211x600/158+1024+0 none >/dev/null
# (blue background: the setting is 0x00BBGGRR)
make_saver mirror --set Set.ImageSameMonitor=1 --set Set.BackgroundColor=16711680
make_saver span --set Set.ImageSameMonitor=0 --set Set.BackgroundColor=16711680

window_geometries() {  # the visible windows of PID as "WxH+X+Y" lines
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
      /Width:/{w=$NF} /Height:/{h=$NF} END{print w "x" h "+" x "+" y}'
  done | sort
}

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
end_run "$pid"

run_saver span
if wait_pixel 512 384 "${colour[0]}" && wait_pixel 1800 700 "0 0 255"; then
  pass "span: one window over both monitors, background beside the picture"
else
  fail "span: $(pixel 512 384) / $(pixel 1800 700)"
fi
geoms=$(window_geometries "$pid" | tr '\n' ' ')
[ "$geoms" = "1824x768+0+0 " ] && pass "span: window $geoms" || fail "span: windows are [$geoms]"
end_run "$pid"
[ "$(work_files)" -eq 0 ] || fail "files left in the work folder"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all show checks passed"
