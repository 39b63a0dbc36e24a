#!/usr/bin/env bash
# The sample saver as a theme of MATE's screen saver, installed as the
# package installs it, driven through the real daemon.
#
#   mate_test.sh BUILD_DIR
#
# The build is installed with prefix /usr into a staging folder (as cpack
# does), and a private mount namespace lays that folder over /usr: inside
# it the daemon sees the package's files where they will be, and nothing
# outside the test changes. A throwaway user chooses the theme through a
# private GSettings schema folder with an override (the daemon reads no
# settings a bare session could keep), and runs a session bus and the daemon
# in that namespace, on a private Xvfb:
#   activate   -> the daemon found the entry by its theme name and runs its
#                 command, the saver draws in the window the daemon hands it
#                 in XSCREENSAVER_WINDOW, and the screen shows pictures;
#   deactivate -> the saver has exited and its work folder holds no file.
# Needs root (to make the user and the namespace), overlay mounts,
# mate-screensaver, dbus-run-session, Xvfb and ImageMagick; without them it
# reports a skip (exit 77).
set -euo pipefail

build=${1:?usage: mate_test.sh BUILD_DIR}
. "$(dirname "$0")/../harness/harness.sh"
need_root "to make a throwaway user"
need mate-screensaver mate-screensaver-command dbus-run-session glib-compile-schemas Xvfb import \
  convert xwininfo useradd runuser unshare
schema=/usr/share/glib-2.0/schemas/org.mate.screensaver.gschema.xml
[ -f "$schema" ] || skip "no schema $schema"
harness_begin mate

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
entry="$tmp/root/usr/share/applications/screensavers/tovrin-sample-saver.desktop"
[ -f "$entry" ] || { echo "FAIL: the build installs no $entry"; exit 1; }
# The command the entry runs, and the name the daemon looks the theme up by.
command=$(sed -n 's/^Exec=//p' "$entry")
program=$(sed -n 's/^TryExec=//p' "$entry")
theme="screensavers-$(basename "$entry" .desktop)"
[ -n "$command" ] && [ -n "$program" ] || { echo "FAIL: the entry has no Exec or TryExec"; exit 1; }
overlay() {  # overlay STAGING: the staged /usr over the system's, in this namespace only
  mount -t overlay tovrin -o "lowerdir=$1/usr:/usr" /usr
}
unshare -m bash -c "$(declare -f overlay); overlay '$tmp/root'" 2>/dev/null ||
  skip "cannot lay an overlay over /usr in a mount namespace"

make_user tmate
# The daemon's own schema, compiled with the choice of theme as its default:
# no user value can override it in a session that starts with none.
mkdir -p "$tmp/schemas"
cp "$schema" "$tmp/schemas/"
printf '%s\n' "[org.mate.screensaver]" "mode='single'" "themes=['$theme']" \
  "lock-enabled=false" "idle-activation-enabled=false" \
  >"$tmp/schemas/99_tovrin-test.gschema.override"
glib-compile-schemas "$tmp/schemas"
private_env
start_display 800x600

log=$user_home/mate.log
bus=$user_home/bus
USER_ENV=(XDG_CURRENT_DESKTOP=MATE GSETTINGS_SCHEMA_DIR="$tmp/schemas" GSETTINGS_BACKEND=memory)
# The daemon in the namespace, with a session bus whose address the
# commands below read; the log of a restarted daemon follows the first one's.
run_daemon() {
  rm -f "$bus"
  user_command dbus-run-session -- sh -c \
    'echo "$DBUS_SESSION_BUS_ADDRESS" >"$HOME/bus"; exec mate-screensaver --no-daemon --debug >>"$HOME/mate.log" 2>&1'
  unshare -m bash -c "$(declare -f overlay); overlay '$tmp/root' && exec \"\$@\"" bash "${ucmd[@]}"
}
mate() {  # mate ARGS...: mate-screensaver-command on the daemon's bus
  [ -s "$bus" ] && as_user env DBUS_SESSION_BUS_ADDRESS="$(cat "$bus")" mate-screensaver-command "$@"
}
answers() { mate --query >/dev/null 2>&1; }
started_or_refused() {
  pid=$(user_process -f "${program##*/} --root") && return 0
  grep -q "No command set for job" "$log" 2>/dev/null
}

if start_daemon answers run_daemon; then
  mate --activate >/dev/null
  pid=""
  wait_for started_or_refused || true
  # The daemon says what it looked up; a theme it cannot find gives a job
  # with no command and a blank screen.
  if grep -q "Could not find information for theme: $theme" "$log"; then
    fail "the daemon did not find the theme $theme"
  elif ! grep -q "Setting command for job: '$command'" "$log"; then
    fail "the daemon set no job with the command '$command'"
  elif [ -z "$pid" ]; then
    fail "activate started no saver"
  else
    pass "theme: $theme runs '$command'"
    query=$(mate --query)
    grep -q 'is active' <<<"$query" && pass "the daemon is active" || fail "the daemon is not active: $query"
    if mode_shown "$pid"; then
      mate --deactivate >/dev/null
      mode_ended "$pid"
      query=$(mate --query)
      grep -q 'is inactive' <<<"$query" && pass "the daemon is inactive again" ||
        fail "the daemon is still active: $query"
    fi
  fi
  # The session bus ends with the daemon.
  mate --exit >/dev/null 2>&1 || true
  wait_exit "$daemon" || true
else
  fail "the daemon did not answer"
fi
if [ "$failures" -ne 0 ]; then
  echo "--- daemon log"
  grep -v 'command output: *$' "$log" 2>/dev/null | tail -n 40 || true
fi
finish
