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

tovrin=$(readlink -f "${1:?usage: sway_test.sh TOVRIN TOVRIN_SAMPLE}")
sample=$(readlink -f "${2:?}")
for tool in sway swaymsg grim wtype useradd runuser python3 convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  [ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland*' -print -quit 2>/dev/null)" ] ||
  { echo "SKIP: Qt's wayland platform (qt6-wayland) is missing"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make a throwaway user for sway"; exit 77; }

tmp=$(mktemp -d /tmp/tovrin-sway.XXXXXX)
chmod 0755 "$tmp"
user="tvsway$$"
swaypid="" pid=""
cleanup() {
  if [ -n "$pid" ]; then
    end_saver KILL
    kill -KILL "$pid" 2>/dev/null || true
  fi
  stop_sway
  userdel "$user" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
# A background as_user is a subshell; below it runuser, then the program:
# signals go to the program itself.
leaf() {  # leaf PID: the last of PID's first children
  local p=$1 child
  for _ in 1 2 3; do
    child=$(pgrep -P "$p" 2>/dev/null | head -1 || true)
    [ -n "$child" ] || break
    p=$child
  done
  echo "$p"
}
stop_sway() {
  if [ -n "$swaypid" ]; then
    kill "$(leaf "$swaypid")" 2>/dev/null || true
    wait "$swaypid" 2>/dev/null || true
  fi
  swaypid=""
}
trap cleanup EXIT
trap 'exit 1' INT TERM
useradd -M -d "$tmp/home" -s /bin/sh "$user"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The program and the saver are copied where the user can read them (the
# build tree may not be).
mkdir -p "$tmp/home" "$tmp/run" "$tmp/bin"
cp "$tovrin" "$tmp/bin/tovrin"
# The throwaway user may not read the checkout (a clone under /root): the
# sanitizer's suppressions go beside the copied program.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]+) ]]; then
  cp "${BASH_REMATCH[1]}" "$tmp/lsan.supp" && chmod 0644 "$tmp/lsan.supp"
  LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$tmp/lsan.supp}
fi
as_user() {
  runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" \
    XDG_CONFIG_HOME="$tmp/home/config" XDG_DATA_HOME="$tmp/home/data" \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent ${LSAN_OPTIONS:+LSAN_OPTIONS=$LSAN_OPTIONS} \
    ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY} \
    ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK} ${extra_env:-} "$@"
}
extra_env=""
make_saver() {  # make_saver NAME [--set S.K=V]...: a saver under test in $tmp/NAME/
  local name=$1
  shift
  "$sample" --out "$tmp/$name" --name "$name" --solid --count 2 --size 1024x768 \
    --set Set.ImageInterval=30 --set Set.useeffects= "$@"
  cp "$tmp/bin/tovrin" "$tmp/$name/$name"
}
make_saver plain
make_saver onlyesc --set Set.OnlyEscKeyExit=1
# One picture as wide as the layout: red over the first output, blue over
# the second.
"$sample" --out "$tmp/span" --name span --solid --count 1 --size 1824x768 --format png \
  --set Set.ImageInterval=30 --set Set.useeffects= --set Set.ImageSameMonitor=0
convert -size 1024x768 xc:'rgb(220,30,30)' -size 800x768 xc:'rgb(40,60,230)' +append \
  "$tmp/span/sample/solid0.png"
cp "$tmp/bin/tovrin" "$tmp/span/span"
# Four flat colours, a new one every 2 seconds, a show per output.
"$sample" --out "$tmp/own" --name own --solid --count 4 --size 1024x768 --format png \
  --set Set.ImageInterval=2 --set Set.useeffects= --set Set.ImageSameMonitor=1 \
  --set Set.OwnShowPerMonitor=1
cp "$tmp/bin/tovrin" "$tmp/own/own"
chown -R "$user" "$tmp/home" "$tmp/run" "$tmp/plain" "$tmp/onlyesc" "$tmp/span" "$tmp/own" "$tmp/bin"
chmod 0700 "$tmp/run"

cat >"$tmp/home/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1024x768 position 0 0
output HEADLESS-2 resolution 800x600 position 1024 0
EOF
start_sway() {
  rm -f "$tmp/run"/wayland-* "$tmp/run"/sway-ipc.* 2>/dev/null || true
  WAYLAND_DISPLAY="" SWAYSOCK="" as_user env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway -c "$tmp/home/sway.conf" >"$tmp/sway.log" 2>&1 &
  swaypid=$!
  WAYLAND_DISPLAY="" SWAYSOCK=""
  for _ in $(seq 100); do
    WAYLAND_DISPLAY=$(cd "$tmp/run" && ls wayland-[0-9] 2>/dev/null | head -1 || true)
    SWAYSOCK=$(ls "$tmp/run"/sway-ipc.* 2>/dev/null | head -1 || true)
    [ -n "$WAYLAND_DISPLAY" ] && [ -n "$SWAYSOCK" ] && break
    sleep 0.1
  done
  [ -n "$WAYLAND_DISPLAY" ] && [ -n "$SWAYSOCK" ] || return 1
  export WAYLAND_DISPLAY SWAYSOCK
  as_user swaymsg create_output >/dev/null
  for _ in $(seq 50); do
    [ "$(as_user swaymsg -t get_outputs -r | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')" = 2 ] &&
      return 0
    sleep 0.1
  done
  return 1
}
if ! start_sway; then
  echo "SKIP: sway did not start: $(tail -5 "$tmp/sway.log")"
  exit 77
fi

# The program's windows in the tree: "full_screen_flag output x y w h" lines.
windows() {
  as_user swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(node, output):
    if node.get("type") == "output":
        output = node.get("name")
    if node.get("pid") and node.get("type") in ("con", "floating_con"):
        r = node["rect"]
        print(node.get("fullscreen_mode", 0), output, r["x"], r["y"], r["width"], r["height"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child, output)
walk(json.load(sys.stdin), None)' | sort -k2
}
# wtype's virtual keyboard exists only while wtype runs, and the headless
# seat has no other: a key typed at once can reach the program before it has
# bound the new keyboard. "-s 1000" waits with the keyboard in place first.
end_saver() {  # end_saver SIGNAL: sends SIGNAL to the program started by run_saver
  local p
  p=$(leaf "$pid")
  [ "$p" != "$pid" ] && kill "-$1" "$p" 2>/dev/null || true
}
work_files() { find "$tmp/run/Tovrin" -type f 2>/dev/null | wc -l; }
run_saver() {  # run_saver NAME [ARGS]: starts $tmp/NAME/NAME (default /s); sets pid
  local name=$1
  shift
  as_user "$tmp/$name/$name" "${@:-/s}" >"$tmp/$name.log" 2>&1 &
  pid=$!
}
wait_gone() {  # wait_gone SECONDS: true when $pid ended; its status in $status
  local until=$((SECONDS + $1))
  while [ $SECONDS -lt $until ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      wait "$pid" || status=$?
      return 0
    fi
    sleep 0.05
  done
  return 1
}
wait_windows() {  # wait_windows N: until N windows are in the tree, full screen
  local w=""
  for _ in $(seq 100); do
    w=$(windows)
    [ "$(grep -c '^1 ' <<<"$w")" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
colour_at() {  # colour_at X Y: "R G B" of the compositor's screenshot
  as_user grim -t ppm "$tmp/home/shot.ppm" 2>/dev/null || return 1
  convert "$tmp/home/shot.ppm" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
near() {
  local a=($1) b=($2) i d
  [ ${#a[@]} -eq 3 ] || return 1
  for i in 0 1 2; do
    d=$((a[i] - b[i]))
    [ ${d#-} -le 16 ] || return 1
  done
}
wait_colour() {  # wait_colour X Y "R G B"
  for _ in $(seq 60); do
    near "$(colour_at "$1" "$2")" "$3" && return 0
    sleep 0.2
  done
  return 1
}
red="220 30 30"

# ---- the platform: a display that does not open leaves Wayland; a chosen
# platform that cannot be reached is one line and status 1
for case in "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-9" "QT_QPA_PLATFORM=xcb DISPLAY=:999"; do
  extra_env=$case
  run_saver plain
  extra_env=""
  if wait_gone 10 && [ "$status" -eq 1 ] && [ "$(wc -l <"$tmp/plain.log")" -eq 1 ]; then
    pass "$case: $(cat "$tmp/plain.log")"
  else
    fail "$case: status ${status:-running}; [$(cat "$tmp/plain.log")]"
    end_saver KILL
  fi
  pid=""
done

# ---- a list of platforms is tried in its order: an X display that does
# not open is passed over for the compositor
extra_env="QT_QPA_PLATFORM=xcb;wayland DISPLAY=:999"
run_saver plain
extra_env=""
if wait_windows 2; then
  pass "QT_QPA_PLATFORM=xcb;wayland: the show is on the compositor"
else
  fail "QT_QPA_PLATFORM=xcb;wayland: $(windows | tr '\n' ';'); $(cat "$tmp/plain.log")"
fi
end_saver TERM
wait_gone 10 || { end_saver KILL; wait_gone 10 || true; }
pid=""

# ---- full screen on both outputs, the picture on both, a key ends it (an
# X display that does not open is passed over)
extra_env="DISPLAY=:999"
run_saver plain
extra_env=""
if wait_windows 2; then
  w=$(windows | tr '\n' ';')
  if [ "$w" = "1 HEADLESS-1 0 0 1024 768;1 HEADLESS-2 1024 0 800 600;" ]; then
    pass "full screen on both outputs, no title bar: $w"
  else
    fail "windows in the tree: $w"
  fi
else
  fail "not full screen on both outputs: $(windows | tr '\n' ';'); $(cat "$tmp/plain.log")"
fi
if wait_colour 512 384 "$red" && wait_colour 1424 300 "$red"; then
  pass "both outputs show the picture"
else
  fail "pictures: $(colour_at 512 384) / $(colour_at 1424 300)"
fi
# The show draws with the raster engine: no GL driver is loaded for it (a
# driver unloaded at exit left a block that LeakSanitizer could not name).
drivers=$(grep -oE '[^ /]*(dri\.so|EGL_mesa|libLLVM)[^ ]*' "/proc/$(leaf "$pid")/maps" | sort -u | tr '\n' ' ' || true)
[ -z "$drivers" ] && pass "no GL driver loaded" || fail "GL drivers loaded: $drivers"
as_user wtype -s 1000 a
if wait_gone 10 && [ "$status" -eq 0 ] && [ "$(work_files)" -eq 0 ]; then
  pass "a key ends the show; the work folder is empty"
else
  fail "key: status ${status:-running}, $(work_files) files; $(cat "$tmp/plain.log")"
  end_saver TERM
  wait_gone 10 || true
fi
pid=""

# ---- ImageSameMonitor off: each output shows its own part of one picture
run_saver span
if wait_windows 2 && wait_colour 512 384 "$red" && wait_colour 1424 300 "40 60 230"; then
  pass "ImageSameMonitor off: each output shows its part of the picture"
else
  fail "ImageSameMonitor off: $(colour_at 512 384) / $(colour_at 1424 300); windows $(windows | tr '\n' ';')"
fi
if kill -0 "$pid" 2>/dev/null; then
  end_saver TERM
  wait_gone 10 || { end_saver KILL; wait_gone 10 || true; }
fi
pid=""

# ---- OwnShowPerMonitor: a show of its own on each output
run_saver own
if wait_windows 2; then
  w=$(windows | tr '\n' ';')
  [ "$w" = "1 HEADLESS-1 0 0 1024 768;1 HEADLESS-2 1024 0 800 600;" ] &&
    pass "own shows: a full-screen window on each output: $w" || fail "own shows: windows $w"
  # The list in order, walked in turn: the first output shows the pictures
  # 0 and 2, the second 1 and 3 (a copy of the first would show 0 and 2).
  first="" second=""
  colours=(220,30,30 30,200,40 40,60,230 230,220,30)
  for _ in $(seq 100); do
    as_user grim -t ppm "$tmp/home/shot.ppm" 2>/dev/null || continue
    for spot in 512+384 1424+300; do
      c=$(convert "$tmp/home/shot.ppm" -crop "1x1+$spot" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9,]*\)).*/\1/p')
      for i in 0 1 2 3; do
        [ "$c" = "${colours[i]}" ] || continue
        if [ "$spot" = 512+384 ]; then
          [[ " $first " == *" $i "* ]] || first="$first $i"
        else
          [[ " $second " == *" $i "* ]] || second="$second $i"
        fi
      done
    done
    [ "$(wc -w <<<"$first$second")" -ge 4 ] && break
    sleep 0.1
  done
  first=$(tr ' ' '\n' <<<"$first" | sort | xargs) second=$(tr ' ' '\n' <<<"$second" | sort | xargs)
  [ "$first" = "0 2" ] && [ "$second" = "1 3" ] &&
    pass "own shows: the first output shows pictures $first, the second $second" ||
    fail "own shows: pictures [$first] on the first output, [$second] on the second"
  as_user wtype -s 1000 a
  if wait_gone 10 && [ "$status" -eq 0 ]; then
    pass "own shows: a key ends both"
  else
    fail "own shows: a key did not end the show; $(cat "$tmp/own.log")"
  fi
else
  fail "own shows: not full screen on both outputs: $(windows | tr '\n' ';'); $(cat "$tmp/own.log")"
fi
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
  end_saver KILL
  wait_gone 10 || true
fi
pid=""

# ---- OnlyEscKeyExit: another key does not end it, Escape does
run_saver onlyesc
if wait_windows 2 && wait_colour 512 384 "$red"; then
  as_user wtype -s 1000 a
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    wait_gone 1 || true
    fail "only Escape: ended on another key (status ${status:-?}); $(cat "$tmp/onlyesc.log")"
  else
    as_user wtype -s 1000 -k Escape
    if wait_gone 10 && [ "$status" -eq 0 ]; then
      pass "only Escape: another key is ignored, Escape ends the show"
    else
      fail "only Escape: Escape did not end the show"
    fi
  fi
else
  fail "only Escape: the show did not start"
fi
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
  end_saver KILL
  wait_gone 10 || true
fi
pid=""

# ---- a preview into another program's window has no counterpart here
run_saver plain /p 12345
if wait_gone 10 && [ "$status" -eq 0 ] && [ "$(wc -l <"$tmp/plain.log")" -eq 1 ]; then
  pass "/p under Wayland: status 0, one line: $(cat "$tmp/plain.log")"
else
  fail "/p under Wayland: status ${status:-running}; [$(cat "$tmp/plain.log")]"
fi
pid=""

# ---- the compositor goes away mid-show: the program ends
run_saver plain
if wait_windows 2; then
  stop_sway
  if wait_gone 10; then
    pass "the compositor went away: the program ended (status $status)"
  else
    fail "the compositor went away: the program still runs; $(cat "$tmp/plain.log")"
  fi
else
  fail "compositor gone: the show did not start"
fi
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
  end_saver KILL
  wait_gone 10 || true
fi
pid=""

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all sway checks passed"
