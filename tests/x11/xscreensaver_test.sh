#!/usr/bin/env bash
# The saver as an xscreensaver display mode, driven through the real daemon.
#
#   xscreensaver_test.sh SAVER
#
# SAVER is a packaged saver (one self-contained program file). The daemon
# refuses to run display modes as root, so the test makes a throwaway user
# with a home folder of its own, copies the saver there, writes a
# ~/.xscreensaver that runs "SAVER --root", and runs Xvfb, the daemon and
# the checks as that user (xscreensaver_inner.sh):
#   activate   -> the saver runs, its window is a child covering the daemon's
#                 window, and the screen shows pictures (not black);
#   deactivate -> the saver has exited and its work folder holds no file.
# Needs root (to make the user), xscreensaver, xvfb-run and ImageMagick;
# without them it reports a skip (exit 77).
set -euo pipefail

saver=${1:?usage: xscreensaver_test.sh SAVER}
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make a throwaway user"
for tool in xscreensaver xscreensaver-command xvfb-run import convert xwininfo useradd runuser; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
[ -f "$saver" ] || { echo "no saver at $saver"; exit 1; }

home=$(mktemp -d /tmp/tovrin-xss.XXXXXX)
user="txss$$"
pids_of_user() { pgrep -u "$user" 2>/dev/null || true; }
cleanup() {
  # Whatever the user still runs was started by this test: end it by id.
  local pid
  for pid in $(pids_of_user); do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 0.5
  for pid in $(pids_of_user); do kill -KILL "$pid" 2>/dev/null || true; done
  userdel "$user" >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT

useradd -M -d "$home" -s /bin/sh "$user"
install -m 0755 "$saver" "$home/xss-saver"
install -m 0644 "$here/xscreensaver_inner.sh" "$home/inner.sh"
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
  $home/xss-saver --root \n\\
  xss-missing-mode --root \n
EOF
chown -R "$user:" "$home"
chmod 0755 "$home"

status=0
runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" USER="$user" \
  XDG_RUNTIME_DIR="$home/run" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" sh "$home/inner.sh" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- daemon log"
  tail -n 40 "$home/xss.log" 2>/dev/null || true
fi
exit "$status"
