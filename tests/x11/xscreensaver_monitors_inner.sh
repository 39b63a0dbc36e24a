# Run by xscreensaver_monitors_test.sh as the throwaway user, with DISPLAY
# naming a server of $1 monitors of 480x360 side by side. POSIX sh.
set -u
monitors=$1
cd "$HOME"
rm -f "$HOME/xss.log"
fail() {
  echo "FAIL: $*"
  xscreensaver-command -exit >/dev/null 2>&1
  wait "$daemon" 2>/dev/null
  exit 1
}

. "$HOME/daemon_up.sh"
run_daemon() { exec xscreensaver --no-splash --log "$HOME/xss.log" >/dev/null 2>&1; }
answers() { xscreensaver-command -time >/dev/null 2>&1; }
start_daemon || fail "the daemon did not answer"

savers() { pgrep -u "$(id -u)" -x xss-saver; }
count() { savers | wc -l; }

xscreensaver-command -activate >/dev/null
for i in $(seq 300); do
  [ "$(count)" -ge "$monitors" ] && break
  sleep 0.1
done
[ "$(count)" -eq "$monitors" ] || fail "$(count) saver processes for $monitors monitors"
pids=$(savers | tr '\n' ' ')
echo "activate: $monitors saver processes ($pids)"

# Every monitor shows pictures: the daemon's windows are black, a picture
# is not.
m=1
while [ "$m" -le "$monitors" ]; do
  x=$(((m - 1) * 480))
  shown=0
  for i in $(seq 120); do
    import -window root -crop "480x360+$x+0" "$HOME/shot.png" 2>/dev/null
    mean=$(convert "$HOME/shot.png" -format '%[fx:mean]' info: 2>/dev/null || echo 0)
    if awk -v v="$mean" 'BEGIN { exit !(v > 0.05) }'; then shown=1; break; fi
    sleep 0.25
  done
  [ "$shown" -eq 1 ] || fail "monitor $m stayed black (mean $mean)"
  m=$((m + 1))
done
echo "screen: every monitor shows pictures"

# Exactly one process holds the music lock (an flock, listed in /proc/locks).
lock="$XDG_RUNTIME_DIR/tovrin-music.lock"
holders=0
for i in $(seq 300); do
  if [ -e "$lock" ]; then
    inode=$(stat -c %i "$lock")
    holders=$(grep -c "FLOCK .*:$inode " /proc/locks || true)
    [ "$holders" -ge 1 ] && break
  fi
  sleep 0.1
done
[ "$holders" -eq 1 ] || fail "$holders processes hold the music lock"
echo "music: one process of $monitors holds the music lock"
for pid in $pids; do kill -0 "$pid" 2>/dev/null || fail "saver $pid ended on its own"; done

xscreensaver-command -deactivate >/dev/null
for i in $(seq 400); do
  [ "$(count)" -eq 0 ] && break
  sleep 0.05
done
[ "$(count)" -eq 0 ] || fail "$(count) savers still run after deactivate"
echo "deactivate: every saver process ended"
crashes=$(grep -Ei "signal|crash|core dump" "$HOME/xss.log" | grep -Evi "SIGTERM|signal 15" || true)
[ -z "$crashes" ] || fail "a saver crashed: $crashes"
left=$(find "$XDG_RUNTIME_DIR/Tovrin" -mindepth 1 2>/dev/null)
[ -z "$left" ] || fail "left in the work folder: $left"
echo "work folders: none left"

xscreensaver-command -exit >/dev/null 2>&1
wait "$daemon" 2>/dev/null
echo "PASS"
