#!/usr/bin/env bash
# The saver as xscreensaver's display mode on several monitors: the daemon
# starts one process per monitor, all at once.
#
#   xscreensaver_monitors_test.sh SAVER
#
# SAVER is a packaged saver with music. For two and then four monitors of
# 480x360 side by side (a private Xvfb with `xrandr --setmonitor`, the
# daemon run as a throwaway user):
#   activate   -> one saver process per monitor, every monitor shows
#                 pictures, exactly one process holds the music lock;
#   deactivate -> every saver process has ended, none crashed, and no work
#                 folder or file is left.
# Needs root, xscreensaver, Xvfb, xrandr and ImageMagick; else a skip (77).
set -euo pipefail

saver=${1:?usage: xscreensaver_monitors_test.sh SAVER}
. "$(dirname "$0")/../harness/harness.sh"
xscreensaver_begin xmon "$saver" xrandr
xscreensaver_user "$user_home/xss-saver --root"

savers() { pgrep -u "$user" -x xss-saver; }
count() { savers | wc -l; }
at_least() { [ "$(count)" -ge "$1" ]; }
# music_holders: how many processes hold the music lock (an flock, listed in
# /proc/locks)
lock=$XDG_RUNTIME_DIR/tovrin-music.lock
music_holders() {
  [ -e "$lock" ] || { echo 0; return; }
  grep -c "FLOCK .*:$(stat -c %i "$lock") " /proc/locks || true
}
held() { [ "$(music_holders)" -ge 1 ]; }

for monitors in 2 4; do
  echo "--- $monitors monitors"
  start_display $(printf '480x360 %.0s' $(seq "$monitors"))
  start_xscreensaver || { fail "the daemon did not answer"; break; }
  as_user xscreensaver-command -activate >/dev/null
  wait_for at_least "$monitors" || true
  if [ "$(count)" -eq "$monitors" ]; then
    pass "activate: $monitors saver processes ($(savers | xargs))"
  else
    fail "$(count) saver processes for $monitors monitors"
  fi
  pids=$(savers | xargs)
  # Every monitor shows pictures: the daemon's windows are black, a picture
  # is not.
  black=""
  for m in $(seq "$monitors"); do
    wait_for lit "480x360+$(((m - 1) * 480))+0" || black+=" $m (mean $mean)"
  done
  [ -z "$black" ] && pass "every monitor shows pictures" || fail "monitors stayed black:$black"
  wait_for held || true
  [ "$(music_holders)" -eq 1 ] && pass "one process of $monitors holds the music lock" ||
    fail "$(music_holders) processes hold the music lock"
  for p in $pids; do alive "$p" || fail "saver $p ended on its own"; done

  as_user xscreensaver-command -deactivate >/dev/null
  none() { [ "$(count)" -eq 0 ]; }
  wait_for none && pass "deactivate: every saver process ended" ||
    fail "$(count) savers still run after deactivate"
  crashes=$(grep -Ei "signal|crash|core dump" "$user_home/xss.log" | grep -Evi "SIGTERM|signal 15" || true)
  [ -z "$crashes" ] && pass "no saver crashed" || fail "a saver crashed: $crashes"
  [ "$(work_entries)" -eq 0 ] && pass "no work folder left" ||
    fail "left in the work folder: $(find "$(work_folder)" -mindepth 1)"
  stop_xscreensaver
  [ "$failures" -eq 0 ] || { echo "--- daemon log"; tail -n 40 "$user_home/xss.log"; break; }
  stop_display
done
finish
