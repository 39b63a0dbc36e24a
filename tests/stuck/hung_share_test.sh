#!/usr/bin/env bash
# The user's own saver whose pictures lie on a share that stops answering:
#   the show runs from the share (one picture a second, captions from the
#   picture's date); the share hangs; a couple of seconds later a key ends
#   the show: its window is gone within 200 ms and its process within 1 s,
#   with status 0, although a call on the share never returns; its work
#   folder is removed and the single-instance lock is free; once the share
#   answers again, the next show of a healthy folder shows pictures.
# A sanitizer build has bounds three times as wide.
#
#   hung_share_test.sh BUILD_DIR HANGFS TOVRIN_SAMPLE
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
. "$(dirname "$0")/stuck.sh"
stuck_begin hung "${1:?usage: hung_share_test.sh BUILD_DIR HANGFS TOVRIN_SAMPLE}" "${2:?}" "${3:?}"

pictures_folder "$tmp/share" 4
share_mount "$tmp/share" "$tmp/mnt"
personal_settings "$tmp/mnt" ""

run_saver "$tovrin" /s
if ! show_window "$pid"; then
  fail "the show did not start: $(cat "$log")"
  finish
fi
run=$(run_folder "$pid") || fail "no run folder of the show"
[ "$(colours_seen "$pid" 15)" -ge 2 ] && pass "the show goes from picture to picture on the share" ||
  fail "the show did not show two pictures of the share"

hang
sleep 2
wait_for -t 10 waits_on_share "$pid" && pass "a call of the show waits on the hung share" ||
  fail "no thread of the show waits on the share (threads: $(threads_at "$pid"))"
alive "$pid" && pass "the show outlives the hung share" || fail "the show ended: $(cat "$log")"
check_key_ends "$pid" "${run:-}"

unhang
if ! wait_for -t 10 process_over "$pid"; then
  fail "the show has not ended 10 s after the share answered again"
  kill -KILL "$pid" 2>/dev/null || true
fi
wait "$pid" 2>/dev/null || true

# A healthy folder: the lock and the work folders of the last show are out of
# the way (a show that finds the lock held ends at once and shows nothing).
pictures_folder "$tmp/healthy" 2
personal_settings "$tmp/healthy" ""
run_saver "$tovrin" /s
wait_for -t 20 pixel_near 320 240 "${SOLID[0]}" && pass "the next show shows pictures" ||
  fail "the next show shows no picture: $(pixel 320 240) $(cat "$log")"
end_saver
finish
