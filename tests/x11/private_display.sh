# Sourced by the X11 tests and timing scripts: a private Xvfb, and the
# environment the saver needs without a desktop session.
#
#   private_display TMP WxH   starts Xvfb (its pid in $xvfb), sets DISPLAY,
#                             QT_QPA_PLATFORM=xcb, no D-Bus, and the XDG
#                             folders inside TMP (the runtime folder 0700)
#   stop_private_display      ends that Xvfb and waits for it

private_display() {
  local tmp=$1 size=$2
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$tmp/display")" QT_QPA_PLATFORM=xcb
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
  export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

stop_private_display() {
  if [ -n "${xvfb:-}" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
}
