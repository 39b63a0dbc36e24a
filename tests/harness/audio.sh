# shellcheck shell=bash
# Part of harness.sh: a private PulseAudio server whose only sink is a null
# sink, so that music plays somewhere a test can see it and nobody hears it.

# start_pulse: the server (tracked, $pulse) on $XDG_RUNTIME_DIR/pulse/native,
# PULSE_SERVER set; false when it cannot be had (the test then notes a skip).
start_pulse() {
  command -v pulseaudio >/dev/null && command -v pactl >/dev/null || return 1
  cat >"$tmp/null.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=nullsink rate=44100 channels=2
set-default-sink nullsink
set-default-source nullsink.monitor
PA
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  HOME=$tmp pulseaudio -n -F "$tmp/null.pa" --daemonize=no --exit-idle-time=-1 \
    --log-level=error >"$tmp/pulse.log" 2>&1 &
  pulse=$!
  track "$pulse"
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  if ! wait_for -t 10 pulse_answers; then
    echo "note: the PulseAudio server did not start: $(cat "$tmp/pulse.log")"
    stop_pulse
    return 1
  fi
}
pulse_answers() { pactl info >/dev/null 2>&1; }
stop_pulse() {
  if [ -n "${pulse:-}" ]; then
    kill "$pulse" 2>/dev/null || true
    wait "$pulse" 2>/dev/null || true
    pulse=""
  fi
  unset PULSE_SERVER
  return 0
}
# streams: how many streams play into the server now.
streams() { pactl list short sink-inputs 2>/dev/null | wc -l; }
