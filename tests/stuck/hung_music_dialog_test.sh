#!/usr/bin/env bash
# The settings dialog of the user's own saver whose music folder lies on a
# share that has stopped answering: `tovrin /c` shows its window within 2 s,
# and Escape ends it within 1 s, with status 0 and its work folder removed,
# although the share never answers meanwhile (bounds three times as wide in a
# sanitizer build).
#
#   hung_music_dialog_test.sh BUILD_DIR HANGFS TOVRIN_SAMPLE
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
. "$(dirname "$0")/stuck.sh"
stuck_begin dialog "${1:?usage: hung_music_dialog_test.sh BUILD_DIR HANGFS TOVRIN_SAMPLE}" \
  "${2:?}" "${3:?}"

mkdir -p "$tmp/music/album"
head -c 20000 /dev/urandom >"$tmp/music/album/track.mp3"
share_mount "$tmp/music" "$tmp/mnt"
pictures_folder "$tmp/pictures" 1
personal_settings "$tmp/pictures" "$tmp/mnt"
hang

t0=$(now_us)
run_saver "$tovrin" /c
wid=""
wait_for -t 10 window_or_end '^Image Saver Setting$' "$pid" || true
shown_ms=$((($(now_us) - t0) / 1000))
if [ -z "$wid" ]; then
  fail "no settings dialog 10 s after /c with the music folder on a hung share (threads: $(threads_at "$pid"))"
elif [ "$shown_ms" -le $((2000 * slack)) ]; then
  pass "the settings dialog is shown ${shown_ms} ms after /c (at most $((2000 * slack)))"
else
  fail "the settings dialog took ${shown_ms} ms to show, at most $((2000 * slack))"
fi

if [ -n "$wid" ]; then
  run=$(run_folder "$pid") || fail "no run folder of the dialog"
  xdotool windowfocus --sync "$wid"
  settle 0.3
  key_ends "$pid" Escape
  if [ -n "$exit_ms" ] && [ "$exit_ms" -le $((1000 * slack)) ]; then
    pass "Escape ends the dialog in ${exit_ms} ms (at most $((1000 * slack)))"
  else
    fail "the dialog is still running ${exit_ms:-5000+} ms after Escape, at most $((1000 * slack))"
  fi
  if [ -n "$exit_ms" ]; then
    status=0
    wait "$pid" 2>/dev/null || status=$?
    [ "$status" -eq 0 ] && pass "it ends with status 0" || fail "it ends with status $status"
  fi
  if [ -n "$exit_ms" ] && [ -n "${run:-}" ]; then
    [ ! -e "$run" ] && pass "its work folder is removed" || fail "its work folder is left: $run"
  fi
fi
finish
