#!/usr/bin/env bash
# The password change ("/a <window>") has no event loop while the change
# module runs, and a module may never return. SIGTERM and SIGINT must still
# end the run, with status 0 and its work folder gone.
#
#   change_signal_test.sh SAVER HANGING_MODULE
#
# SAVER is a packaged saver; HANGING_MODULE a change module whose
# PwdChangePasswordA never returns (it creates $TOVRIN_TEST_MODULE_MARK
# first). No display is needed.
set -euo pipefail

saver=$(readlink -f "${1:?usage: change_signal_test.sh SAVER HANGING_MODULE}")
module=$(readlink -f "${2:?}")
tmp=$(mktemp -d /tmp/tovrin-change.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent TOVRIN_TEST_MODULE_MARK="$tmp/inside"
unset DISPLAY WAYLAND_DISPLAY XSCREENSAVER_WINDOW
mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p -m 0755 "$XDG_DATA_HOME/quorvant/system"
install -m 0644 "$module" "$XDG_DATA_HOME/quorvant/system/MPR.DLL"

work_entries() { find "$XDG_RUNTIME_DIR/Tovrin" -mindepth 1 2>/dev/null | wc -l; }

for sig in TERM INT; do
  rm -f "$TOVRIN_TEST_MODULE_MARK"
  "$saver" /a 1234 >"$tmp/$sig.log" 2>&1 &
  pid=$!
  until=$((SECONDS + 30))
  while [ ! -e "$TOVRIN_TEST_MODULE_MARK" ] && [ $SECONDS -lt $until ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.05
  done
  if [ ! -e "$TOVRIN_TEST_MODULE_MARK" ]; then
    fail "SIG$sig: the change module was never called; $(cat "$tmp/$sig.log")"
    continue
  fi
  [ "$(work_entries)" -gt 0 ] || fail "SIG$sig: no work folder while the module runs"
  kill "-$sig" "$pid"
  ended=0
  until=$((SECONDS + 10))
  while [ $SECONDS -lt $until ]; do
    if ! kill -0 "$pid" 2>/dev/null; then ended=1; break; fi
    sleep 0.05
  done
  if [ "$ended" -eq 0 ]; then
    fail "SIG$sig does not end a run inside a hanging change module"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    continue
  fi
  status=0
  wait "$pid" || status=$?
  pid=""
  if [ "$status" -eq 0 ] && [ "$(work_entries)" -eq 0 ]; then
    pass "SIG$sig ends the password change; status 0, work folder gone"
  else
    fail "SIG$sig: status $status, left: $(find "$XDG_RUNTIME_DIR/Tovrin" -mindepth 1)"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
