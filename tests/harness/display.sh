# shellcheck shell=bash
# Part of harness.sh: a private X server of given monitors, the environment
# the saver needs without a desktop session, and what a test sees on the
# screen and sends to it.

# private_env [HOME]: XDG folders inside $tmp (the runtime folder 0700), no
# D-Bus, the xcb platform, no daemon's window; with HOME, a home of its own
# with its XDG folders below it, as a user's are.
private_env() {
  export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
  if [ -n "${1:-}" ]; then
    export HOME=$1 XDG_CONFIG_HOME=$1/.config XDG_DATA_HOME=$1/.local/share
    mkdir -p "$HOME"
  else
    export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
  fi
  export XDG_RUNTIME_DIR=$tmp/run
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  unset XSCREENSAVER_WINDOW WAYLAND_DISPLAY
  h_env=1
}

# start_display MONITOR...: Xvfb with these monitors ("WxH") side by side,
# the first one primary; one monitor is a plain screen. Sets DISPLAY and, the
# first time, the private environment; the server's pid is $xvfb.
start_display() {
  local width=0 height=0 m w h x=0 i=1
  for m in "$@"; do
    w=${m%x*} h=${m#*x}
    width=$((width + w))
    [ "$h" -gt "$height" ] && height=$h
  done
  [ -n "${h_env:-}" ] || private_env
  rm -f "$tmp/display"
  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset 3>"$tmp/display" \
    2>/dev/null &
  xvfb=$!
  track "$xvfb"
  wait_for -t 10 test -s "$tmp/display" || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=":$(cat "$tmp/display")"
  [ $# -gt 1 ] || return 0
  # The first monitor takes over the output "screen", or Qt reports one more
  # screen as wide as all of them; millimetres at 96 dots per inch.
  for m in "$@"; do
    w=${m%x*} h=${m#*x}
    if [ "$i" -eq 1 ]; then
      xrandr --setmonitor '*MON1' "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+0+0" screen >/dev/null
    else
      xrandr --setmonitor "MON$i" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+0" none >/dev/null
    fi
    x=$((x + w)) i=$((i + 1))
  done
}
# stop_display: ends the server and waits for it (a server not waited for
# keeps its lock a while).
stop_display() {
  if [ -n "${xvfb:-}" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
  return 0
}

# ---- the screen. Colours are "R G B", 0..255.

# shot FILE: the whole screen (under sway through grim, as its user; a .ppm
# file is taken as it comes).
shot() {
  if [ -n "${SWAYSOCK:-}" ]; then
    as_user grim -t ppm "$user_home/shot.ppm" 2>/dev/null || return 1
    if [[ $1 == *.ppm ]]; then cp "$user_home/shot.ppm" "$1"; else convert "$user_home/shot.ppm" "$1"; fi
  else
    import -window root "$1" 2>/dev/null
  fi
}
# pixels_of FILE X,Y...: the colour of each point of the picture, one a line.
pixels_of() {
  local file=$1 fmt="" p
  shift
  for p in "$@"; do
    fmt+="%[fx:round(255*p{$p}.r)] %[fx:round(255*p{$p}.g)] %[fx:round(255*p{$p}.b)]\n"
  done
  convert "$file" -format "$fmt" info: 2>/dev/null
}
# pixel X Y: the screen's colour there.
pixel() {
  if [ -n "${SWAYSOCK:-}" ]; then
    shot "$tmp/pixel.ppm" && pixels_of "$tmp/pixel.ppm" "$1,$2"
  else
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
      sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
  fi
}
# near "R G B" "R G B": within 16 in each component.
near() {
  local a=($1) b=($2) i d
  [ ${#a[@]} -eq 3 ] && [ ${#b[@]} -eq 3 ] || return 1
  for i in 0 1 2; do
    d=$((a[i] - b[i]))
    [ ${d#-} -le 16 ] || return 1
  done
}
pixel_near() { near "$(pixel "$1" "$2")" "$3"; }
# leans "R G B" A B: the colour's component A (0..2) is well above B, lit,
# and darker than a full 224 (a blurred, darkened backdrop of that colour).
leans() {
  local c=($1)
  [ "${c[$2]}" -gt $((c[$3] + 40)) ] && [ "${c[$2]}" -gt 40 ] && [ "${c[$2]}" -lt 180 ]
}

# Portrait pairs. The caller fills `px` from `points` (three points across
# the first picture, three across the second, then points that must be
# black: bars and gap) and names its pictures' colours in the associative
# array `rgb` (key: a sort prefix and the name, "1red"). pair_in_px is true
# once the pairs of `expected_pairs` ("red+green blue+yellow") have each been
# seen, as the same pair on two checks in a row (a transition that slides
# the pictures is not taken for a pair); `seen` lists them, `wrong` holds a
# pair out of that list (and ends the wait). Set seen=() wrong="" last=""
# before the wait.
colour_of() {  # the name of a sampled colour, or "-"
  local name
  for name in "${!rgb[@]}"; do
    near "$1" "${rgb[$name]}" && { echo "${name:1}"; return; }
  done
  echo -
}
pair_in_px() {
  local first second now p
  first=$(colour_of "${px[0]}") second=$(colour_of "${px[3]}")
  [ "$first" != - ] && [ "$second" != - ] || { last=""; return 1; }
  [ "${px[1]}" = "${px[0]}" ] && [ "${px[2]}" = "${px[0]}" ] || { last=""; return 1; }
  [ "${px[4]}" = "${px[3]}" ] && [ "${px[5]}" = "${px[3]}" ] || { last=""; return 1; }
  for p in "${px[@]:6}"; do [ "$p" = "0 0 0" ] || { last=""; return 1; }; done
  now="$first+$second"
  [ "$now" = "$last" ] || { last=$now; return 1; }
  [[ " $expected_pairs " == *" $now "* ]] || { wrong=$now; return 0; }
  [[ " ${seen[*]} " == *" $now "* ]] || seen+=("$now")
  [ "${#seen[@]}" -ge "$(wc -w <<<"$expected_pairs")" ]
}
# wait_pixel X Y "R G B": until the screen shows about that colour there.
wait_pixel() { wait_for pixel_near "$@"; }
# mean_of FILE [WxH+X+Y]: the mean brightness, 0..1, of the picture or a part.
mean_of() {
  convert "$1" ${2:+-crop "$2" +repage} -format '%[fx:mean]' info: 2>/dev/null || echo 0
}
# lit [WxH+X+Y] [MIN]: the screen (or that part) is brighter than MIN (0.05)
# on average: a picture, where a daemon's window or an empty one is black.
lit() {
  if [ -n "${1:-}" ] && [ -z "${SWAYSOCK:-}" ]; then
    import -window root -crop "$1" "$tmp/lit.png" 2>/dev/null || return 1
    mean=$(mean_of "$tmp/lit.png")
  else
    shot "$tmp/lit.png" || return 1
    mean=$(mean_of "$tmp/lit.png" "${1:-}")
  fi
  awk -v m="$mean" -v min="${2:-0.05}" 'BEGIN { exit !(m > min) }'
}
# pictures_seen X,Y...: one shot; the index of each SOLID colour a point
# shows is added to seen[K] for the K-th point (" 0 2"). True once four
# pictures have been seen in all.
seen=()
pictures_seen() {
  local px k i
  shot "$tmp/seen.ppm" || return 1
  mapfile -t px < <(pixels_of "$tmp/seen.ppm" "$@")
  for k in "${!px[@]}"; do
    for i in "${!SOLID[@]}"; do
      if [ "${px[k]}" = "${SOLID[i]}" ] && [[ " ${seen[k]:-} " != *" $i "* ]]; then
        seen[k]="${seen[k]:-} $i"
      fi
    done
  done
  [ "$(echo "${seen[@]}" | wc -w)" -ge 4 ]
}
# sorted_seen K: the pictures the K-th point showed, in order ("0 2").
sorted_seen() { tr ' ' '\n' <<<"${seen[$1]:-}" | sort -n | xargs; }
# same_pictures A B: the two pictures hold the same pixels.
same_pictures() {
  [ "$(convert "$1" -depth 8 rgb:- | md5sum)" = "$(convert "$2" -depth 8 rgb:- | md5sum)" ]
}

# ---- windows

# window_geometries PID: the visible windows of PID, "WxH+X+Y" lines, sorted.
window_geometries() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
      /Width:/{w=$NF} /Height:/{h=$NF} END{print w "x" h "+" x "+" y}'
  done | sort
}
has_window() { [ -n "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)" ]; }
# window_named TITLE: the id of a visible window of that title (a pattern).
window_named() {
  local w
  w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
  [ -n "$w" ] && echo "$w"
}
# open_window TITLE PROGRAM [ARGS...]: starts PROGRAM (pid and log as
# run_saver sets them) and waits for its window of that title (a pattern);
# sets wid and gives the window the keyboard focus. False, with the
# program's output, when it ends or shows no such window.
open_window() {
  local title=$1
  shift
  log=$tmp/window.$RANDOM.log
  start_bg "$log" "$@"
  pid=$bg
  wid=""
  if ! wait_for window_or_end "$title" "$pid" || [ -z "$wid" ]; then
    cat "$log"
    return 1
  fi
  xdotool windowfocus --sync "$wid"
  settle 0.5
}
window_or_end() {
  wid=$(window_named "$1") && return 0
  ! alive "$2"
}
# covering_child WINDOW: true when a child of WINDOW covers it whole.
covering_child() {
  local size
  size=$(xwininfo -id "$1" 2>/dev/null | sed -n 's/.*-geometry \([0-9]*x[0-9]*\).*/\1/p')
  [ -n "$size" ] && xwininfo -children -id "$1" 2>/dev/null | grep -q " ${size}+0+0 "
}

# ---- input and grabs

# moves N: xdotool arguments for N single pointer moves.
moves() {
  local i args=""
  for i in $(seq "$1"); do args+=" mousemove $((100 + (i % 2) * 7)) $((100 + i)) sleep 0.01"; done
  echo "$args"
}
# grabs: "K P", each "taken" when another client holds the keyboard (K) or
# the pointer (P), else "free". A second client's grab is the only proof.
grabs() {
  if [ ! -x "$tmp/grab" ]; then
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
    cc -o "$tmp/grab" "$tmp/grab.c" -lX11 || return 1
  fi
  "$tmp/grab"
}
grabbed() { [ "$(grabs)" = "taken taken" ]; }
