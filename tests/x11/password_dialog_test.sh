#!/usr/bin/env bash
# The password check of a full-screen show under a private Xvfb, with a
# password module (built by the tests) whose VerifyScreenSavePwd shows a Qt
# dialog in the saver's process and accepts the word "pw":
#   a key opens one dialog; typing the word into it ends the show, and no
#   second dialog opens on the way
#   a wrong word keeps the show going: the picture still covers the screen,
#   the keyboard and pointer grabs are back, and the next key opens the next
#   dialog
#
#   password_dialog_test.sh TOVRIN TOVRIN_SAMPLE MODULE
set -euo pipefail

tovrin=$(readlink -f "${1:?usage: password_dialog_test.sh TOVRIN TOVRIN_SAMPLE MODULE}")
sample=$(readlink -f "${2:?}")
module=$(readlink -f "${3:?}")
for tool in Xvfb xdotool cc; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

tmp=$(mktemp -d /tmp/tovrin-password.XXXXXX)
xvfb=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  stop_private_display
  rm -rf "$tmp"
}
trap cleanup EXIT
source "$(dirname "$0")/private_display.sh"
private_display "$tmp" 1024x768
unset XSCREENSAVER_WINDOW

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The module where the saver looks for it, and the password in force.
system="$XDG_DATA_HOME/quorvant/system"
mkdir -p "$system" "$XDG_CONFIG_HOME/quorvant"
chmod 0700 "$XDG_DATA_HOME/quorvant" "$system"
install -m 0755 "$module" "$system/PASSWORD.CPL"
printf '[Control Panel\\desktop]\n"ScreenSaveUsePassword"=dword:00000001\n' \
  >"$XDG_CONFIG_HOME/quorvant/registry.reg"
export TOVRIN_TEST_DIALOG_LOG="$tmp/dialogs.log"

"$sample" --out "$tmp/saver" --name saver --solid --count 2 --size 1024x768 \
  --set Set.ImageInterval=30 --set Set.useeffects=
ln -s "$tovrin" "$tmp/saver/saver"

cat >"$tmp/grab.c" <<'C'
#include <X11/Xlib.h>
#include <stdio.h>
int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  Window r = DefaultRootWindow(d);
  int k = XGrabKeyboard(d, r, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  int p = XGrabPointer(d, r, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  printf("%s %s\n", k == AlreadyGrabbed ? "taken" : "free", p == AlreadyGrabbed ? "taken" : "free");
  return 0;
}
C
cc -o "$tmp/grab" "$tmp/grab.c" -lX11

pixel() {  # pixel X Y: "R G B" of the screen
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
wait_pixel() {  # wait_pixel X Y "R G B" [SECONDS]: within 16 in each component
  local until=$((SECONDS + ${4:-15})) got
  while [ $SECONDS -lt $until ]; do
    got=($(pixel "$1" "$2")) want=($3)
    if [ ${#got[@]} -eq 3 ]; then
      local ok=1 i d
      for i in 0 1 2; do
        d=$((got[i] - want[i]))
        [ ${d#-} -le 16 ] || ok=""
      done
      [ -n "$ok" ] && return 0
    fi
    sleep 0.1
  done
  return 1
}
dialogs() { grep -c '^open' "$TOVRIN_TEST_DIALOG_LOG" 2>/dev/null || true; }
wait_dialog() {  # wait_dialog: the dialog's window id, once it is viewable
  local w=""
  for _ in $(seq 150); do
    w=$(xdotool search --onlyvisible --name 'tovrin test password' 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
wait_gone() {  # wait_gone PID SECONDS: true when it ended; its status in $status
  local until=$((SECONDS + $2))
  while [ $SECONDS -lt $until ]; do
    if ! kill -0 "$1" 2>/dev/null; then
      status=0
      wait "$1" || status=$?
      return 0
    fi
    sleep 0.05
  done
  return 1
}
grabs_back() {
  local g=""
  for _ in $(seq 50); do
    g=$("$tmp/grab")
    [ "$g" = "taken taken" ] && return 0
    sleep 0.1
  done
  echo "[$g]"
  return 1
}
answer() {  # answer WORD: types WORD and Return into the dialog
  local w
  if ! w=$(wait_dialog); then
    fail "no dialog came up (dialogs opened: $(dialogs))"
    return 1
  fi
  # Give the typing to the dialog whichever way the server routes keys.
  xdotool mousemove --window "$w" 20 20 >/dev/null 2>&1 || true
  xdotool type --delay 30 "$1"
  xdotool key Return
}

red="220 30 30"
"$tmp/saver/saver" /s >"$tmp/run.log" 2>&1 &
pid=$!
if ! wait_pixel 512 384 "$red" || ! grabs_back >/dev/null; then
  fail "the show did not start with its grabs; $(cat "$tmp/run.log")"
  exit 1
fi

# ---- a wrong word: the show goes on, with its grabs
xdotool key a
if answer nope; then
  xdotool sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    fail "wrong word: the show ended"
  elif [ "$(dialogs)" -ne 1 ]; then
    fail "wrong word: $(dialogs) dialogs opened for one key; $(tr '\n' ' ' <"$TOVRIN_TEST_DIALOG_LOG")"
  elif ! wait_pixel 512 384 "$red" 5; then
    fail "wrong word: the show no longer covers the screen: $(pixel 512 384)"
  elif ! why=$(grabs_back); then
    fail "wrong word: the grabs are not back: $why"
  else
    pass "a wrong word keeps the show going, with its grabs back, after one dialog"
  fi
fi

# ---- the right word ends the show, with one dialog for it
xdotool key b
if answer pw; then
  if wait_gone "$pid" 10 && [ "$status" -eq 0 ]; then
    if [ "$(dialogs)" -eq 2 ] && [ "$(grep -c '^right' "$TOVRIN_TEST_DIALOG_LOG")" -eq 1 ]; then
      pass "the right word ends the show, one dialog for it"
    else
      fail "right word: dialogs [$(tr '\n' ' ' <"$TOVRIN_TEST_DIALOG_LOG")]"
    fi
  else
    fail "right word: the show did not end (status ${status:-running}); dialogs [$(tr '\n' ' ' <"$TOVRIN_TEST_DIALOG_LOG")]"
  fi
  pid=""
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all password dialog checks passed"
