#!/usr/bin/env bash
# The saver inside windows of other programs, under a private Xvfb:
#   /p ID            live preview: a child of the host at (0, 0), 10 pixels
#                    larger than the host, following its size; the host's
#                    end ends the program with an empty work folder
#   static preview   the picture stretched into 152 x 112 at (4, 4) on black
#   --window-id ID   the live preview at the host's own size
#   --root           the show in $XSCREENSAVER_WINDOW, covering it; input
#                    does not end it, SIGTERM does
#   /p 0             a top-level "PreviewForm" of 517 x 392
#   bad ids          (not a number, no such window, the root window, a
#                    destroyed host, garbage in the variable): the program
#                    ends at once with status 0 and an empty work folder
#
#   preview_test.sh TOVRIN HOST_WINDOW
set -euo pipefail

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin hw -- "$@"
harness_begin preview Xvfb import convert xwininfo xdotool
host_pid=""
at_exit close_host
start_display 1280x1024

# Two savers under test, each the program (a link) with its settings file
# beside it: "live" plays two pictures, "static" has a static preview.
mkdir "$tmp/saver"
convert -size 320x240 gradient:yellow-blue "$tmp/saver/a.png"
convert -size 320x240 gradient:green-white "$tmp/saver/b.png"
convert -size 64x48 xc:'#ff0000' "$tmp/saver/red.png"
saver_with_settings live "[Set]\nImageInterval=1\nEffectSpeed2=1\n[Pictures]\n$tmp/saver/a.png=1\n$tmp/saver/b.png=1\n"
saver_with_settings static \
  "[Set]\nBuild_UseStaticPreview=1\nBuild_StaticImage=$tmp/saver/red.png\n[Pictures]\n$tmp/saver/a.png=1\n"
# A static picture that is there but does not decode.
echo "not a picture" >"$tmp/saver/broken.png"
saver_with_settings broken "[Set]\nBuild_UseStaticPreview=1\nBuild_StaticImage=$tmp/saver/broken.png\n"

# ---- helpers
open_host() {  # open_host W H: a host at (50, 50); sets host_id
  # FIFOs rather than a coprocess: its descriptors would not reach the
  # subshells of pipelines and command substitutions.
  rm -f "$tmp/host.in" "$tmp/host.out"
  mkfifo "$tmp/host.in" "$tmp/host.out"
  "$hw" "$1" "$2" 50 50 <"$tmp/host.in" >"$tmp/host.out" &
  host_pid=$!
  track "$host_pid"
  exec 7>"$tmp/host.in" 8<"$tmp/host.out"
  read -r -t 10 -u 8 host_id
}
host_cmd() {  # host_cmd LINE...: one command, prints its answer lines
  echo "$*" >&7
  local line
  while read -r -t 10 -u 8 line; do
    [ "$line" = end ] && break
    echo "$line"
    case "$1" in children) ;; *) break ;; esac
  done
}
close_host() {
  if [ -n "$host_pid" ]; then
    echo quit >&7 2>/dev/null || true
    exec 7>&- 8<&-
    wait "$host_pid" 2>/dev/null || true
    host_pid=""
  fi
}
start() {  # start SAVER ARGS...: runs the saver in the background
  run_saver "$1" "${@:2}"
  saver_pid=$pid
}
has_child() { host_cmd children | awk '{print $2, $3, $4, $5}' | grep -qx "$1"; }
child_is() {  # child_is "X Y W H": such a child is there
  wait_for has_child "$1" && return 0
  echo "  children: $(host_cmd children | tr '\n' ';')"
  return 1
}
ended() {  # ended SECONDS: waits for the saver to end; sets rc
  wait_exit "$saver_pid" "$1" || return 1
  rc=$status
  saver_pid=""
  # Under the sanitizers a report is a failure whatever the status.
  if grep -q 'Sanitizer\|runtime error' "$log"; then
    fail "sanitizer report:"
    head -n 30 "$log"
  fi
  return 0
}
stop_saver() {
  kill -TERM "$saver_pid" 2>/dev/null || true
  if ended 5; then
    [ "$rc" -eq 0 ] || fail "SIGTERM: status $rc"
  else
    fail "SIGTERM did not end it"
  fi
}
not_black_in() { wait_for lit "$1x$2+$3+$4"; }  # not_black_in W H X Y: content there

# ---- live preview: geometry, resizes, host destroyed
open_host 152 112
start live /p "$host_id"
child_is "0 0 162 122" && pass "/p: 152x112 host holds a 162x122 child at its corner" ||
  fail "/p: no 162x122 child at (0, 0)"
not_black_in 152 112 50 50 && pass "/p: the slideshow draws inside the host" ||
  fail "/p: the host stayed black"
for size in "300 200" "1 1" "4000 3000" "152 112"; do
  host_cmd size $size >/dev/null
  set -- $size
  child_is "0 0 $(($1 + 10)) $(($2 + 10))" && pass "/p: host resized to $1x$2, child follows" ||
    fail "/p: child did not follow the host to $1x$2"
done
host_cmd destroy >/dev/null
if ended 5; then
  [ "$rc" -eq 0 ] && pass "/p: host destroyed, the program ended" || fail "/p: ended with status $rc"
  work_empty && pass "/p: work folder empty" || fail "/p: files left in the work folder"
else
  fail "/p: the program outlived its host"
fi
close_host

# ---- static preview: the box at (4, 4), whatever the host's size
open_host 300 200
start static /p "$host_id"
child_is "0 0 310 210" && pass "static: child 310x210 at (0, 0)" || fail "static: child geometry"
settle 0.5
inside=$(pixel $((50 + 80)) $((50 + 60)))
edge=$(pixel $((50 + 155)) $((50 + 115)))
right=$(pixel $((50 + 157)) $((50 + 60)))
below=$(pixel $((50 + 80)) $((50 + 117)))
corner=$(pixel $((50 + 2)) $((50 + 2)))
if [ "$inside" = "255 0 0" ] && [ "$edge" = "255 0 0" ] &&
  [ "$right" = "0 0 0" ] && [ "$below" = "0 0 0" ] && [ "$corner" = "0 0 0" ]; then
  pass "static: picture stretched into 152x112 at (4, 4) on black"
else
  fail "static: inside $inside, last pixel $edge, right $right, below $below, corner $corner"
fi
stop_saver
work_empty && pass "static: work folder empty after SIGTERM" || fail "static: files left"
# Without its picture the black box names the saver in white at (8, 8).
start broken /p "$host_id"
child_is "0 0 310 210" || fail "static, broken picture: child geometry"
settle 0.5
import -window root -crop "100x20+$((50 + 8))+$((50 + 8))" "$tmp/label.png" 2>/dev/null
light=$(convert "$tmp/label.png" -threshold 50% -format '%[fx:mean]' info:)
box=$(pixel $((50 + 80)) $((50 + 80)))
awk -v m="$light" 'BEGIN { exit !(m > 0.02 && m < 0.6) }' && [ "$box" = "0 0 0" ] &&
  pass "static, broken picture: black, with the saver's name" ||
  fail "static, broken picture: label light $light, box $box"
stop_saver
close_host

# ---- --window-id: the host's own size
open_host 152 112
start live --root --window-id "$(printf '0x%X' "$host_id")"
child_is "0 0 152 112" && pass "--window-id: child of the host's own size" ||
  fail "--window-id: child geometry"
stop_saver
close_host

# ---- --root in $XSCREENSAVER_WINDOW: covers it, follows it, input does not end it
open_host 400 300
XSCREENSAVER_WINDOW=$(printf '0x%X' "$host_id") start live --root
child_is "0 0 400 300" && pass "--root: child covers the daemon's window" || fail "--root: geometry"
host_cmd size 500 350 >/dev/null
child_is "0 0 500 350" && pass "--root: child follows the window" || fail "--root: no follow"
not_black_in 400 300 50 50 && pass "--root: the show draws inside" || fail "--root: stayed black"
xdotool mousemove 200 200 click 1 key a key Escape mousemove 300 250 2>/dev/null || true
settle 1
alive "$saver_pid" && pass "--root: input does not end it" || fail "--root: input ended it"
kill -TERM "$saver_pid"; kill -TERM "$saver_pid" 2>/dev/null || true
if ended 5; then
  [ "$rc" -eq 0 ] && work_empty && pass "--root: SIGTERM (twice) ends it, work folder empty" ||
    fail "--root: status $rc or files left"
else
  fail "--root: SIGTERM did not end it"
fi
# The daemon may destroy the window before it sends SIGTERM.
XSCREENSAVER_WINDOW=$host_id start live --root
child_is "0 0 500 350" && pass "--root: decimal window id accepted" || fail "--root: decimal id"
host_cmd destroy >/dev/null
kill -TERM "$saver_pid" 2>/dev/null || true
if ended 5; then
  work_empty && pass "--root: window gone then SIGTERM: ended cleanly" || fail "--root: files left"
else
  fail "--root: did not end after its window went"
fi
close_host

# ---- /p 0: the top-level form
start live /p 0
form_geometry() {
  geometry=$( (xwininfo -name PreviewForm 2>/dev/null || true) |
    sed -n 's/.*-geometry \([0-9]*x[0-9]*\).*/\1/p')
  [ -n "$geometry" ]
}
wait_for form_geometry || true
[ "$geometry" = 517x392 ] && pass "/p 0: top-level PreviewForm of 517x392" ||
  fail "/p 0: top-level form '$geometry'"
stop_saver

# ---- bad ids: each ends at once, cleanly, with no window
root_id=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
open_host 20 20
gone_id=$host_id
host_cmd destroy >/dev/null
close_host
# Each case: the value of XSCREENSAVER_WINDOW ("-" for unset), then the arguments.
bad_runs=(
  "- /p abc"
  "- /p 0x1ffffff0"
  "- /p $root_id"
  "- /p 99999999999999999999999"
  "- /p $gone_id"
  "- --window-id garbage"
  "- --window-id $gone_id"
  "- -window-id"
  "garbage --root"
  "0x1ffffff0 --root"
  "$gone_id --root"
)
for entry in "${bad_runs[@]}"; do
  # shellcheck disable=SC2086
  set -- $entry
  value=$1
  shift
  if [ "$value" = - ]; then start live "$@"; else XSCREENSAVER_WINDOW=$value start live "$@"; fi
  if ended 3; then
    [ "$rc" -eq 0 ] && work_empty && pass "bad id '$entry': ended at once, cleanly" ||
      fail "bad id '$entry': status $rc or files left"
  else
    fail "bad id '$entry': still running"
    stop_saver
  fi
done

[ "$failures" -eq 0 ] || cat "$log"
finish
