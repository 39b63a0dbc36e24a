#!/usr/bin/env bash
# The work folder of the real program under a private Xvfb:
#   a second instance (/c or /s) ends at once and leaves the running show's
#   files alone;
#   when the X server goes away, the show ends with its work folder gone;
#   at start, what an ended run left behind is removed and never shown, while
#   a live run's folder is left alone.
#
#   work_folder_test.sh TOVRIN TOVRIN_SAMPLE TOVRIN_PACK
set -euo pipefail

. "$(dirname "$0")/../harness/harness.sh"
arguments tovrin sample pack -- "$@"
harness_begin work Xvfb import flock
start_display 640x480
base=$(work_folder)

# A packed saver of four solid pictures, one a second.
SAVER_DEFAULTS=(--solid --count 4 --size 640x480 --set Set.ImageInterval=1)
pack_sample Saver
first_member=$(basename "$(ls "$tmp/Saver.src/sample/"* | head -n 1)")

# some_picture: one of the saver's pictures is on screen
some_picture() {
  local p c
  p=$(pixel 320 240)
  for c in "${SOLID[@]}"; do near "$p" "$c" && return 0; done
  return 1
}
listing() { find "$base" -mindepth 1 -printf '%i %p\n' 2>/dev/null | sort; }
run_folders() { find "$base" -mindepth 1 -maxdepth 1 -type d -name 'run.*' 2>/dev/null | wc -l; }
extracted() { [ "$(find "$base" -type f 2>/dev/null | wc -l)" -ge 2 ]; }

# ---- a second instance touches nothing of the running show
run_saver "$tmp/packed/Saver"
show=$pid
wait_for some_picture || fail "the show shows no picture: $(pixel 320 240); $(cat "$log")"
wait_for extracted || fail "the show extracted nothing: $(listing)"
before=$(listing)
for mode in /c /s; do
  run_saver "$tmp/packed/Saver" "$mode"
  if ends_with "$pid" 0 10; then
    pass "a second instance ($mode) ends at once"
  else
    fail "a second instance ($mode) did not end (status ${status:-?})"
  fi
  missing=$(comm -23 <(echo "$before") <(listing))
  if [ -z "$missing" ] && [ "$(run_folders)" -eq 1 ]; then
    pass "the running show keeps every file after a second instance ($mode)"
  else
    fail "after a second instance ($mode): gone [$missing], $(run_folders) run folders"
  fi
done
alive "$show" && pass "the show still runs" || fail "the show ended"

# ---- the X server goes away: the show ends, its work folder gone
stop_display
if wait_exit "$show"; then
  left=$(find "$base" -mindepth 1 2>/dev/null)
  if [ -z "$left" ]; then
    pass "display lost: the show ended (status $status), work folder gone"
  else
    fail "display lost: the show ended (status $status) but left: $left"
  fi
else
  fail "display lost: the show still runs"
  kill -KILL "$show" 2>/dev/null || true
fi

# ---- what an ended run left is removed and never shown; a live run's stays
rm -rf "$XDG_RUNTIME_DIR"
private_env
start_display 640x480
mkdir -p -m 0700 "$base/run.dead01" "$base/run.live01"
printf 'bogus' >"$base/run.dead01/$first_member"
printf 'bogus' >"$base/$first_member"  # where the older layout kept members
printf 'live' >"$base/run.live01/keep.jpg"
start_bg "$tmp/holder.log" flock "$base/run.live01" sleep 120
holder=$bg
locked() { grep -q "FLOCK .*:$(stat -c %i "$base/run.live01") " /proc/locks; }
wait_for locked
run_saver "$tmp/packed/Saver"
show=$pid
if wait_for some_picture; then
  pass "the show shows its own pictures, not a file left before"
else
  fail "no picture over the stale files: $(pixel 320 240); $(cat "$log")"
fi
if [ ! -e "$base/run.dead01" ] && [ ! -e "$base/$first_member" ]; then
  pass "an ended run's files were removed at start"
else
  fail "stale files stay: $(find "$base" -mindepth 1)"
fi
[ "$(cat "$base/run.live01/keep.jpg" 2>/dev/null)" = live ] && pass "a live run's folder is untouched" ||
  fail "a live run's file was touched"
kill -TERM "$show"
if ends_with "$show" 0 && [ "$(find "$base" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ]; then
  pass "SIGTERM: status 0, only the live run's folder is left"
else
  fail "SIGTERM: status ${status:-?}, left: $(find "$base" -mindepth 1)"
fi
end_pid "$holder"
finish
