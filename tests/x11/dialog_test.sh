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

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin pack? -- "$@"
harness_begin dialog Xvfb xdotool
private_env "$tmp"
start_display 1024x768

# open_dialog PROGRAM [ARGS]: starts the program and waits for its dialog;
# sets saver_pid and wid, and gives the dialog the keyboard focus.
open_dialog() {
  open_window '^Image Saver Setting$' "$@" || return 1
  saver_pid=$pid
}
# wait_end: waits for the program to end; sets status (124: still running).
wait_end() {
  if wait_exit "$saver_pid"; then
    saver_pid=""
  else
    status=124
  fi
}

# interval_ok N WHAT: types N as the interval, then OK; the program ends
# with status 0.
interval_ok() {
  xdotool key alt+n
  xdotool key ctrl+a
  xdotool type "$1"
  xdotool key alt+o
  wait_end
  [ "$status" = 0 ] && pass "$2 ends the program" || fail "$2: status $status"
}

# A saver under test: the program (a link) and "sea.002" beside it.
settings='[Set]\nScrName=Sea\nImageInterval=5\nEffectSpeed2=99\nImageSize=7\nMouseMove=1\n'
saver_with_settings sea "$settings"
cp "$tmp/sea/sea.002" "$tmp/original.002"

# 1. /c, type an interval, OK.
if open_dialog "$tmp/sea/sea" /c; then
  interval_ok 42 "/c + Alt+O"
  file="$tmp/sea/sea.002"
  for line in ImageInterval=42 EffectSpeed2=5 ImageSize=2 MouseMove=1 ScrName=Sea; do
    grep -qx "$line" "$file" && pass "stored $line" || fail "no line $line in: $(tr '\n' ' ' <"$file")"
  done
  [ ! -e "$XDG_CONFIG_HOME/quorvant/registry.reg" ] && pass "a saver under test leaves the per-user store alone" ||
    fail "the per-user store was written for a saver under test"
else
  fail "/c showed no dialog"
fi

# 2-4. Closing without OK writes nothing: (what, the program's arguments,
# the keys, then how it is closed).
nothing_written() {  # nothing_written WHAT "ARGS" "KEYS" CLOSE
  cp "$tmp/original.002" "$tmp/sea/sea.002"
  # shellcheck disable=SC2086
  if ! open_dialog "$tmp/sea/sea" $2; then
    fail "$1: no dialog for [$2]"
    return
  fi
  # shellcheck disable=SC2086
  xdotool $3
  if [ "$4" = SIGTERM ]; then kill -TERM "$saver_pid"; else xdotool key "$4"; fi
  wait_end
  [ "$status" = 0 ] && pass "$1 ends the program" || fail "$1: status $status"
  cmp -s "$tmp/original.002" "$tmp/sea/sea.002" && pass "$1 writes nothing" ||
    fail "$1 changed the settings file"
}
nothing_written Escape "" "key alt+n type 7" Escape
nothing_written Cancel /c "key alt+h" alt+c
# SIGTERM closes the dialog as Cancel does.
nothing_written SIGTERM /c "key alt+h" SIGTERM

# 5. A packaged saver stores the user's values in the per-user store.
if [ -n "$pack" ]; then
  mkdir "$tmp/in" "$tmp/packed"
  printf "$settings" >"$tmp/in/Sea.ini"
  "$pack" --player "$tovrin" --settings "$tmp/in/Sea.ini" --out "$tmp/packed/Sea.scr" >/dev/null
  if open_dialog "$tmp/packed/Sea.scr" /c; then
    interval_ok 77 "packaged saver: Alt+O"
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

finish
