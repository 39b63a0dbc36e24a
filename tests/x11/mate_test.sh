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
# settings a bare session could keep), and runs Xvfb, a session bus, the
# daemon and the checks (mate_inner.sh):
#   activate   -> the daemon found the entry by its theme name and runs its
#                 command, the saver draws in the window the daemon hands it
#                 in XSCREENSAVER_WINDOW, and the screen shows pictures;
#   deactivate -> the saver has exited and its work folder holds no file.
# Needs root (to make the user and the namespace), overlay mounts,
# mate-screensaver, dbus-run-session, xvfb-run and ImageMagick; without them
# it reports a skip (exit 77).
set -euo pipefail

build=${1:?usage: mate_test.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make a throwaway user"
for tool in mate-screensaver mate-screensaver-command dbus-run-session glib-compile-schemas \
  xvfb-run import convert xwininfo useradd runuser unshare; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
schema=/usr/share/glib-2.0/schemas/org.mate.screensaver.gschema.xml
[ -f "$schema" ] || skip "no schema $schema"

home=$(mktemp -d /tmp/tovrin-mate.XXXXXX)
user="tmate$$"
pids_of_user() { pgrep -u "$user" 2>/dev/null || true; }
cleanup() {
  # Whatever the user still runs was started by this test: end it by id.
  local pid
  for pid in $(pids_of_user); do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 0.5
  for pid in $(pids_of_user); do kill -KILL "$pid" 2>/dev/null || true; done
  userdel "$user" >/dev/null 2>&1 || true
  if [ -n "${TOVRIN_KEEP:-}" ]; then echo "kept $home"; else rm -rf "$home"; fi
}
trap cleanup EXIT

chmod 0755 "$home"
DESTDIR="$home/root" cmake --install "$build" --prefix /usr >"$home/install.log" 2>&1 ||
  { cat "$home/install.log"; echo "FAIL: cmake --install"; exit 1; }
entry="$home/root/usr/share/applications/screensavers/tovrin-sample-saver.desktop"
[ -f "$entry" ] || { echo "FAIL: the build installs no $entry"; exit 1; }
# The command the entry runs, and the name the daemon looks the theme up by.
command=$(sed -n 's/^Exec=//p' "$entry")
program=$(sed -n 's/^TryExec=//p' "$entry")
theme="screensavers-$(basename "$entry" .desktop)"
[ -n "$command" ] && [ -n "$program" ] || { echo "FAIL: the entry has no Exec or TryExec"; exit 1; }
overlay() {  # overlay STAGING: the staged /usr over the system's, in this namespace only
  mount -t overlay tovrin -o "lowerdir=$1/usr:/usr" /usr
}
unshare -m bash -c "$(declare -f overlay); overlay '$home/root'" 2>/dev/null ||
  skip "cannot lay an overlay over /usr in a mount namespace"

useradd -M -d "$home" -s /bin/sh "$user"
mkdir -p "$home/schemas"
mkdir -m 0700 "$home/run"
install -m 0644 "$here/mate_inner.sh" "$home/inner.sh"
install -m 0644 "$here/daemon_up.sh" "$home/daemon_up.sh"
# The daemon's own schema, compiled with the choice of theme as its default:
# no user value can override it in a session that starts with none.
cp "$schema" "$home/schemas/"
printf '%s\n' "[org.mate.screensaver]" "mode='single'" "themes=['$theme']" \
  "lock-enabled=false" "idle-activation-enabled=false" \
  >"$home/schemas/99_tovrin-test.gschema.override"
glib-compile-schemas "$home/schemas"
chown -R "$user:" "$home/run" "$home/schemas" "$home/inner.sh"
chown "$user:" "$home"

status=0
unshare -m bash -c "$(declare -f overlay); overlay '$home/root' && exec \"\$@\"" bash \
  runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" USER="$user" \
  XDG_RUNTIME_DIR="$home/run" XDG_CURRENT_DESKTOP=MATE \
  GSETTINGS_SCHEMA_DIR="$home/schemas" GSETTINGS_BACKEND=memory \
  TOVRIN_THEME="$theme" TOVRIN_COMMAND="$command" TOVRIN_PROGRAM="$program" \
  xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" \
  dbus-run-session -- sh "$home/inner.sh" >"$home/inner.out" 2>&1 || status=$?
# (The session bus reports each service it starts; that is not news.)
grep -v '^dbus-daemon\[' "$home/inner.out" || true
if [ "$status" -ne 0 ]; then
  echo "--- daemon log"
  grep -v 'command output: *$' "$home/mate.log" 2>/dev/null | tail -n 40 || true
fi
exit "$status"
