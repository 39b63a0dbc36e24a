#!/usr/bin/env bash
# The real show with its music on a sound server that accepts connections and
# never answers (a wedged one): the music's output is being opened, in vain,
# on a worker while the show runs, and the show does not wait for it. A key
# ends the show at once (its window is gone within 200 ms) and the process
# within a second, leaving no file behind.
#
#   wedged_show_test.sh TOVRIN TOVRIN_SAMPLE MUSIC_FILE   (an OGG or a WAV)
set -euo pipefail

tovrin=$(readlink -f "${1:?usage: wedged_show_test.sh TOVRIN TOVRIN_SAMPLE MUSIC_FILE}")
sample=$(readlink -f "${2:?}")
music=$(readlink -f "${3:?}")
. "$(dirname "$0")/../harness/harness.sh"
need Xvfb xdotool import python3
harness_begin music-wedged
start_display 1024x768

# Bounds the program promises; a sanitizer build ends its processes slowly
# (its leak check runs at exit) and gets four times as long.
window_ms=200 process_ms=1000
if ldd "$tovrin" | grep -qE 'lib(a|t)san'; then window_ms=800 process_ms=4000; fi

# The wedged server: a Unix socket that takes connections and never reads
# from them or answers; it counts them.
python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(64)
held = []
while True:
    held.append(s.accept()[0])
    with open(sys.argv[2], "w") as f:
        f.write(str(len(held)))' "$tmp/deaf.sock" "$tmp/connections" &
track $!
wait_for -t 10 test -S "$tmp/deaf.sock"
export PULSE_SERVER=unix:$tmp/deaf.sock
connections() { cat "$tmp/connections" 2>/dev/null || echo 0; }
connected_since() { [ "$(connections)" -gt "$1" ]; }

make_saver wedged --set Set.PlayMusic=1 --set Set.LoopMusic=1
cp "$music" "$tmp/wedged/sample/"
printf '[Music]\n%s=1\n' "$(basename "$music")" >>"$tmp/wedged/wedged.002"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Each run ends with a key at another moment of the music's attempt: while
# its output is being opened (the open gives up after 2 s), and after it
# gave up with the opening thread still held by the server.
for delay in 0.5 2.5; do
  before=$(connections)
  run_saver wedged
  if ! wait_pixel 512 384 "${SOLID[0]}"; then
    fail "the show did not start: $(cat "$log")"
    end_saver
    continue
  fi
  sleep "$delay"
  check "key after ${delay} s: the music is trying the server" connected_since "$before"
  if ! alive "$pid"; then
    fail "the show ended by itself: $(cat "$log")"
    continue
  fi
  # One window's state is quicker to ask than a search of all windows.
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  shown() { xwininfo -id "$window" 2>/dev/null | grep -q IsViewable; }
  # Timed from the key's delivery: xdotool's own start-up is not the show's.
  xdotool key a
  start=$(now_ms)
  while shown && [ $(($(now_ms) - start)) -lt 10000 ]; do :; done
  closed=$(($(now_ms) - start))
  while alive "$pid" && [ $(($(now_ms) - start)) -lt 10000 ]; do sleep 0.01; done
  ended=$(($(now_ms) - start))
  echo "key after ${delay} s: window gone after $closed ms, process after $ended ms"
  check "key after ${delay} s: the window is gone within $window_ms ms ($closed ms)" \
    test "$closed" -le "$window_ms"
  check "key after ${delay} s: the process is gone within $process_ms ms ($ended ms)" \
    test "$ended" -le "$process_ms"
  if ended_cleanly "$pid" 10; then
    pass "key after ${delay} s: status 0, no file left"
  else
    fail "key after ${delay} s: status ${status:-?}, $(work_files) files left"
  fi
done
finish
