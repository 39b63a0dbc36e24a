#!/usr/bin/env bash
# The saver as xscreensaver's display mode on several monitors: the daemon
# starts one process per monitor, all at once.
#
#   xscreensaver_monitors_test.sh SAVER
#
# SAVER is a packaged saver with music. For two and then four monitors
# (Xvfb started here as root with `xrandr --setmonitor`, the daemon run as a
# throwaway user, see xscreensaver_monitors_inner.sh):
#   activate   -> one saver process per monitor, every monitor shows
#                 pictures, exactly one process holds the music lock;
#   deactivate -> every saver process has ended, none crashed, and no work
#                 folder or file is left.
# Needs root, xscreensaver, Xvfb, xrandr and ImageMagick; else a skip (77).
set -euo pipefail

saver=${1:?usage: xscreensaver_monitors_test.sh SAVER}
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make a throwaway user"
for tool in xscreensaver xscreensaver-command Xvfb xrandr import convert useradd runuser; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
[ -f "$saver" ] || { echo "no saver at $saver"; exit 1; }

home=$(mktemp -d /tmp/tovrin-xmon.XXXXXX)
user="txmon$$"
xvfb=""
pids_of_user() { pgrep -u "$user" 2>/dev/null || true; }
stop_x() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  xvfb=""
}
cleanup() {
  local pid
  for pid in $(pids_of_user); do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 0.5
  for pid in $(pids_of_user); do kill -KILL "$pid" 2>/dev/null || true; done
  stop_x
  userdel "$user" >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT

useradd -M -d "$home" -s /bin/sh "$user"
install -m 0755 "$saver" "$home/xss-saver"
install -m 0644 "$here/xscreensaver_monitors_inner.sh" "$home/inner.sh"
install -m 0644 "$here/daemon_up.sh" "$home/daemon_up.sh"
mkdir -m 0700 "$home/run"
cat >"$home/.xscreensaver" <<EOF
mode:		one
selected:	0
lock:		False
splash:		False
fade:		False
unfade:		False
dpmsEnabled:	False
timeout:	0:30:00
cycle:		0
programs:	\\
  $home/xss-saver --root \n
EOF
chown -R "$user:" "$home"
chmod 0755 "$home"

status=0
for monitors in 2 4; do
  # Monitors of 480x360 side by side on one screen.
  rm -f "$home/display"
  Xvfb -displayfd 3 -screen 0 "$((monitors * 480))x360x24" -nolisten tcp -noreset \
    3>"$home/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$home/display" ] && break; sleep 0.05; done
  display=":$(cat "$home/display")"
  DISPLAY=$display xrandr --setmonitor '*MON1' 480/127x360/95+0+0 screen >/dev/null
  for i in $(seq 2 "$monitors"); do
    DISPLAY=$display xrandr --setmonitor "MON$i" "480/127x360/95+$(((i - 1) * 480))+0" none >/dev/null
  done
  echo "--- $monitors monitors"
  runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" USER="$user" \
    XDG_RUNTIME_DIR="$home/run" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    DISPLAY="$display" sh "$home/inner.sh" "$monitors" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "--- daemon log"
    tail -n 40 "$home/xss.log" 2>/dev/null || true
    break
  fi
  stop_x
done
exit "$status"
