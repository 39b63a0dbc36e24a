#!/usr/bin/env bash
# The saver as an xscreensaver display mode, driven through the real daemon.
#
#   xscreensaver_test.sh SAVER
#
# SAVER is a packaged saver (one self-contained program file). The daemon
# refuses to run display modes as root, so it runs as a throwaway user whose
# ~/.xscreensaver runs a copy of the saver with "--root" (and names a mode
# that does not exist after it), on a private Xvfb:
#   activate   -> the saver runs, its window is a child covering the daemon's
#                 window, and the screen shows pictures (not black);
#   deactivate -> the saver has exited and its work folder holds no file.
# Needs root (to make the user), xscreensaver, Xvfb and ImageMagick; without
# them it reports a skip (exit 77).
set -euo pipefail

saver=${1:?usage: xscreensaver_test.sh SAVER}
. "$(dirname "$0")/../harness/harness.sh"
xscreensaver_begin xss "$saver" xwininfo
xscreensaver_user "$user_home/xss-saver --root" "xss-missing-mode --root"
start_display 800x600

if start_xscreensaver; then
  as_user xscreensaver-command -activate >/dev/null
  if pid=$(wait_for user_process -x xss-saver); then
    pass "activate: saver pid $pid"
    mode_shown "$pid" || true
    as_user xscreensaver-command -deactivate >/dev/null
    mode_ended "$pid"
  else
    fail "activate started no saver"
  fi
  stop_xscreensaver
else
  fail "the daemon did not answer"
fi
[ "$failures" -eq 0 ] || { echo "--- daemon log"; tail -n 40 "$user_home/xss.log" 2>/dev/null; }
finish
