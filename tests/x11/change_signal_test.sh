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

. "$(dirname "$0")/../harness/harness.sh"
arguments saver module -- "$@"
harness_begin change
platform=${QT_QPA_PLATFORM:-}
private_env
# No display at all: the platform stays the caller's.
unset DISPLAY QT_QPA_PLATFORM
[ -z "$platform" ] || export QT_QPA_PLATFORM=$platform
export TOVRIN_TEST_MODULE_MARK="$tmp/inside"
mkdir -p -m 0755 "$XDG_DATA_HOME/quorvant/system"
install -m 0644 "$module" "$XDG_DATA_HOME/quorvant/system/MPR.DLL"

# inside_or_ended: the module was called, or the run is over before that
inside_or_ended() { [ -e "$TOVRIN_TEST_MODULE_MARK" ] || ! alive "$pid"; }

for sig in TERM INT; do
  rm -f "$TOVRIN_TEST_MODULE_MARK"
  run_saver "$saver" /a 1234
  wait_for inside_or_ended || true
  if [ ! -e "$TOVRIN_TEST_MODULE_MARK" ]; then
    fail "SIG$sig: the change module was never called; $(cat "$log")"
    end_saver
    continue
  fi
  [ "$(work_entries)" -gt 0 ] || fail "SIG$sig: no work folder while the module runs"
  kill "-$sig" "$pid"
  if ! wait_exit "$pid" 10; then
    fail "SIG$sig does not end a run inside a hanging change module"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    continue
  fi
  if [ "$status" -eq 0 ] && [ "$(work_entries)" -eq 0 ]; then
    pass "SIG$sig ends the password change; status 0, work folder gone"
  else
    fail "SIG$sig: status $status, left: $(find "$XDG_RUNTIME_DIR/Tovrin" -mindepth 1)"
  fi
done
finish
