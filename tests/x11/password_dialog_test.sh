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

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample module -- "$@"
harness_begin password Xvfb xdotool cc
start_display 1024x768

# The module where the saver looks for it, and the password in force.
system="$XDG_DATA_HOME/quorvant/system"
mkdir -p "$system" "$XDG_CONFIG_HOME/quorvant"
chmod 0700 "$XDG_DATA_HOME/quorvant" "$system"
install -m 0755 "$module" "$system/PASSWORD.CPL"
printf '[Control Panel\\desktop]\n"ScreenSaveUsePassword"=dword:00000001\n' \
  >"$XDG_CONFIG_HOME/quorvant/registry.reg"
export TOVRIN_TEST_DIALOG_LOG="$tmp/dialogs.log"

make_saver saver --count 2 --set Set.ImageInterval=30 --set Set.useeffects=

dialogs() { grep -c '^open' "$TOVRIN_TEST_DIALOG_LOG" 2>/dev/null || true; }
grabs_back() { wait_for grabbed || { echo "[$(grabs)]"; return 1; }; }
answer() {  # answer WORD: types WORD and Return into the dialog
  local w
  if ! w=$(wait_for window_named 'tovrin test password'); then
    fail "no dialog came up (dialogs opened: $(dialogs))"
    return 1
  fi
  # Give the typing to the dialog whichever way the server routes keys.
  xdotool mousemove --window "$w" 20 20 >/dev/null 2>&1 || true
  xdotool type --delay 30 "$1"
  xdotool key Return
}

red="220 30 30"
run_saver saver
if ! wait_pixel 512 384 "$red" || ! grabs_back >/dev/null; then
  fail "the show did not start with its grabs; $(cat "$log")"
  finish
fi

# ---- a wrong word: the show goes on, with its grabs
xdotool key a
if answer nope; then
  settle 1
  if ! alive "$pid"; then
    fail "wrong word: the show ended"
  elif [ "$(dialogs)" -ne 1 ]; then
    fail "wrong word: $(dialogs) dialogs opened for one key; $(tr '\n' ' ' <"$TOVRIN_TEST_DIALOG_LOG")"
  elif ! wait_pixel 512 384 "$red"; then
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
  if ends_with "$pid" 0; then
    if [ "$(dialogs)" -eq 2 ] && [ "$(grep -c '^right' "$TOVRIN_TEST_DIALOG_LOG")" -eq 1 ]; then
      pass "the right word ends the show, one dialog for it"
    else
      fail "right word: dialogs [$(tr '\n' ' ' <"$TOVRIN_TEST_DIALOG_LOG")]"
    fi
  else
    fail "right word: the show did not end (status ${status:-running}); dialogs [$(tr '\n' ' ' <"$TOVRIN_TEST_DIALOG_LOG")]"
  fi
fi
finish
