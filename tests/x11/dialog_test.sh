#!/usr/bin/env bash
# The settings dialog of the real program under a private Xvfb, driven with
# xdotool as a user would:
#   /c, Alt+N, 42, Alt+O   the settings file beside the program is rewritten:
#                          the typed interval, the out-of-range speed and size
#                          brought into range, the program ends with status 0
#   no argument, Escape    the same dialog; the file is left byte for byte
#   /c, Alt+C              Cancel: nothing written
#   SIGTERM                the dialog closes as with Cancel
#   packaged saver, Alt+O  (with TOVRIN_PACK) the per-user store gets the
#                          saver's values; the work folder is empty after
#
#   dialog_test.sh TOVRIN [TOVRIN_PACK]
set -euo pipefail

tovrin=$(readlink -f "${1:?usage: dialog_test.sh TOVRIN [TOVRIN_PACK]}")
pack=${2:+$(readlink -f "$2")}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

tmp=$(mktemp -d /tmp/tovrin-dialog.XXXXXX)
xvfb=""
saver_pid=""
cleanup() {
  [ -n "$saver_pid" ] && kill -KILL "$saver_pid" 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"
export QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export HOME="$tmp"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Starts the program with the given arguments and waits for its dialog;
# sets saver_pid and wid, and gives the dialog the keyboard focus.
open_dialog() {
  "$@" >"$tmp/out.log" 2>&1 &
  saver_pid=$!
  wid=""
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Image Saver Setting$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$saver_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$wid" ] || { cat "$tmp/out.log"; return 1; }
  xdotool windowfocus --sync "$wid"
  sleep 0.5
}

# Waits up to 10 s for the program to end; sets status (124: still running).
wait_end() {
  for _ in $(seq 200); do
    kill -0 "$saver_pid" 2>/dev/null || break
    sleep 0.05
  done
  status=0
  if kill -0 "$saver_pid" 2>/dev/null; then
    status=124
  else
    wait "$saver_pid" || status=$?
    saver_pid=""
  fi
}

# A saver under test: the program (a link) and "sea.002" beside it.
mkdir "$tmp/saver"
ln -s "$tovrin" "$tmp/saver/sea"
settings='[Set]\nScrName=Sea\nImageInterval=5\nEffectSpeed2=99\nImageSize=7\nMouseMove=1\n'
printf "$settings" >"$tmp/saver/sea.002"
cp "$tmp/saver/sea.002" "$tmp/original.002"

# 1. /c, type an interval, OK.
if open_dialog "$tmp/saver/sea" /c; then
  xdotool key alt+n
  xdotool key ctrl+a
  xdotool type 42
  xdotool key alt+o
  wait_end
  [ "$status" = 0 ] && pass "/c + Alt+O ends the program" || fail "/c + Alt+O: status $status"
  file="$tmp/saver/sea.002"
  for line in ImageInterval=42 EffectSpeed2=5 ImageSize=2 MouseMove=1 ScrName=Sea; do
    grep -qx "$line" "$file" && pass "stored $line" || fail "no line $line in: $(tr '\n' ' ' <"$file")"
  done
  [ ! -e "$XDG_CONFIG_HOME/quorvant/registry.reg" ] && pass "a saver under test leaves the per-user store alone" ||
    fail "the per-user store was written for a saver under test"
else
  fail "/c showed no dialog"
fi

# 2. No argument, Escape: nothing written.
cp "$tmp/original.002" "$tmp/saver/sea.002"
if open_dialog "$tmp/saver/sea"; then
  xdotool key alt+n
  xdotool type 7
  xdotool key Escape
  wait_end
  [ "$status" = 0 ] && pass "Escape ends the program" || fail "Escape: status $status"
  cmp -s "$tmp/original.002" "$tmp/saver/sea.002" && pass "Escape writes nothing" ||
    fail "Escape changed the settings file"
else
  fail "no argument showed no dialog"
fi

# 3. /c, Alt+C: nothing written.
if open_dialog "$tmp/saver/sea" /c; then
  xdotool key alt+h
  xdotool key alt+c
  wait_end
  [ "$status" = 0 ] && pass "Alt+C ends the program" || fail "Alt+C: status $status"
  cmp -s "$tmp/original.002" "$tmp/saver/sea.002" && pass "Cancel writes nothing" ||
    fail "Cancel changed the settings file"
else
  fail "/c showed no dialog the second time"
fi

# 4. SIGTERM closes the dialog as Cancel does.
if open_dialog "$tmp/saver/sea" /c; then
  xdotool key alt+h
  kill -TERM "$saver_pid"
  wait_end
  [ "$status" = 0 ] && pass "SIGTERM ends the program" || fail "SIGTERM: status $status"
  cmp -s "$tmp/original.002" "$tmp/saver/sea.002" && pass "SIGTERM writes nothing" ||
    fail "SIGTERM changed the settings file"
else
  fail "/c showed no dialog the third time"
fi

# 5. A packaged saver stores the user's values in the per-user store.
if [ -n "$pack" ]; then
  mkdir "$tmp/in" "$tmp/packed"
  printf "$settings" >"$tmp/in/Sea.ini"
  "$pack" --player "$tovrin" --settings "$tmp/in/Sea.ini" --out "$tmp/packed/Sea.scr" >/dev/null
  if open_dialog "$tmp/packed/Sea.scr" /c; then
    xdotool key alt+n
    xdotool key ctrl+a
    xdotool type 77
    xdotool key alt+o
    wait_end
    [ "$status" = 0 ] && pass "packaged saver: Alt+O ends the program" || fail "packaged: status $status"
    store="$XDG_CONFIG_HOME/quorvant/registry.reg"
    if grep -qF '[Software\Quorvant\Sea.scr]' "$store" 2>/dev/null &&
      grep -qi '^"ImageInterval"=dword:0000004d$' "$store" &&
      grep -qi '^"EffectSpeed2"=dword:00000005$' "$store"; then
      pass "packaged saver: per-user store holds the dialog's values"
    else
      fail "packaged saver: per-user store: $(cat "$store" 2>/dev/null | tr '\n' ' ')"
    fi
    left=$(find "$XDG_RUNTIME_DIR/Tovrin" -type f 2>/dev/null | wc -l)
    [ "$left" = 0 ] && pass "packaged saver: work folder empty" || fail "packaged saver: $left files left"
  else
    fail "packaged saver /c showed no dialog"
  fi
fi

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
