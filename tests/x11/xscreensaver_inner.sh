# Run by xscreensaver_test.sh as the throwaway user, inside xvfb-run, with
# HOME holding .xscreensaver and the saver (xss-saver). POSIX sh.
set -u
cd "$HOME"
fail() { echo "FAIL: $*"; xscreensaver-command -exit >/dev/null 2>&1; wait "$daemon" 2>/dev/null; exit 1; }

. "$HOME/daemon_up.sh"
run_daemon() { exec xscreensaver --no-splash --log "$HOME/xss.log" >/dev/null 2>&1; }
answers() { xscreensaver-command -time >/dev/null 2>&1; }
# Deadlines are generous: under a sanitizer on a busy machine the daemon and
# the saver have taken more than 10 s to come up. Each loop ends as soon as
# its condition holds.
start_daemon || fail "the daemon did not answer"

saver_pid() { pgrep -u "$(id -u)" -x xss-saver | head -n 1; }

xscreensaver-command -activate >/dev/null
pid=""
for i in $(seq 300); do
  pid=$(saver_pid)
  [ -n "$pid" ] && break
  sleep 0.1
done
[ -n "$pid" ] || fail "activate started no saver"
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
for i in $(seq 120); do
  import -window root "$HOME/shot.png" 2>/dev/null
  mean=$(convert "$HOME/shot.png" -format '%[fx:mean]' info: 2>/dev/null || echo 0)
  if awk -v m="$mean" 'BEGIN { exit !(m > 0.05) }'; then shown=1; break; fi
  sleep 0.25
done
[ "$shown" -eq 1 ] || fail "the screen stayed black (mean $mean)"
echo "screen: pictures shown (mean brightness $mean)"
kill -0 "$pid" 2>/dev/null || fail "the saver ended on its own"

xscreensaver-command -deactivate >/dev/null
gone=0
for i in $(seq 400); do
  if ! kill -0 "$pid" 2>/dev/null; then gone=1; break; fi
  sleep 0.05
done
[ "$gone" -eq 1 ] || fail "the saver still runs after deactivate"
echo "deactivate: the saver exited"

left=$(find "$XDG_RUNTIME_DIR/Tovrin" -type f 2>/dev/null)
[ -z "$left" ] || fail "files left in the work folder: $left"
echo "work folder: empty"

xscreensaver-command -exit >/dev/null 2>&1
wait "$daemon" 2>/dev/null
echo "PASS"
