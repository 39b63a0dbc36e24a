# Run by mate_test.sh as the throwaway user, inside xvfb-run and
# dbus-run-session. TOVRIN_THEME is the theme the schema override chose,
# TOVRIN_COMMAND the entry's Exec and TOVRIN_PROGRAM its TryExec. POSIX sh.
set -u
cd "$HOME"
log="$HOME/mate.log"
fail() {
  echo "FAIL: $*"
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit 1
}

. "$HOME/daemon_up.sh"
# The log of a restarted daemon follows the first one's.
run_daemon() { exec mate-screensaver --no-daemon --debug >>"$log" 2>&1; }
answers() { mate-screensaver-command --query >/dev/null 2>&1; }
start_daemon || fail "the daemon did not answer"

saver_pid() { pgrep -u "$(id -u)" -f "${TOVRIN_PROGRAM##*/} --root" | head -n 1; }

mate-screensaver-command --activate >/dev/null
pid=""
for i in $(seq 300); do
  pid=$(saver_pid)
  [ -n "$pid" ] && break
  grep -q "No command set for job" "$log" && break
  sleep 0.1
done
# The daemon says what it looked up; a theme it cannot find gives a job
# with no command and a blank screen.
if grep -q "Could not find information for theme: $TOVRIN_THEME" "$log"; then
  fail "the daemon did not find the theme $TOVRIN_THEME"
fi
grep -q "Setting command for job: '$TOVRIN_COMMAND'" "$log" ||
  fail "the daemon set no job with the command '$TOVRIN_COMMAND'"
echo "theme: $TOVRIN_THEME runs '$TOVRIN_COMMAND'"
[ -n "$pid" ] || fail "activate started no saver"
mate-screensaver-command --query | grep -q 'is active' || fail "the daemon is not active"
echo "activate: saver pid $pid"

# The window the daemon handed over, and the saver's child covering it.
host=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
[ -n "$host" ] || fail "the saver got no XSCREENSAVER_WINDOW"
host_size=$(xwininfo -id "$host" | sed -n 's/.*-geometry \([0-9]*x[0-9]*\).*/\1/p')
covered=0
for i in $(seq 300); do
  if xwininfo -children -id "$host" | grep -q " ${host_size}+0+0 "; then covered=1; break; fi
  sleep 0.1
done
[ "$covered" -eq 1 ] || { xwininfo -children -id "$host"; fail "no child of $host covers its $host_size"; }
echo "window: a child covers the daemon's window $host ($host_size)"

# Pictures on screen: the daemon's own window is black, a picture is not.
shown=0
mean=0
for i in $(seq 80); do
  import -window root "$HOME/shot.png" 2>/dev/null
  mean=$(convert "$HOME/shot.png" -format '%[fx:mean]' info: 2>/dev/null || echo 0)
  if awk -v m="$mean" 'BEGIN { exit !(m > 0.05) }'; then shown=1; break; fi
  sleep 0.25
done
[ "$shown" -eq 1 ] || fail "the screen stayed black (mean $mean)"
echo "screen: pictures shown (mean brightness $mean)"
kill -0 "$pid" 2>/dev/null || fail "the saver ended on its own"

mate-screensaver-command --deactivate >/dev/null
gone=0
for i in $(seq 400); do
  if ! kill -0 "$pid" 2>/dev/null; then gone=1; break; fi
  sleep 0.05
done
[ "$gone" -eq 1 ] || fail "the saver still runs after deactivate"
echo "deactivate: the saver exited"
mate-screensaver-command --query | grep -q 'is inactive' || fail "the daemon is still active"

left=$(find "$XDG_RUNTIME_DIR/Tovrin" -type f 2>/dev/null)
[ -z "$left" ] || fail "files left in the work folder: $left"
echo "work folder: empty"

kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
echo "PASS"
