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

tovrin=$(readlink -f "${1:?usage: work_folder_test.sh TOVRIN TOVRIN_SAMPLE TOVRIN_PACK}")
sample=$(readlink -f "${2:?}")
pack=$(readlink -f "${3:?}")
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb import flock; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
# shellcheck source=private_display.sh
. "$here/private_display.sh"

tmp=$(mktemp -d /tmp/tovrin-work.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  stop_private_display
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

private_display "$tmp" 640x480
unset XSCREENSAVER_WINDOW
base="$XDG_RUNTIME_DIR/Tovrin"

# A packed saver of four solid pictures, one a second.
mkdir -p "$tmp/src" "$tmp/bin"
"$sample" --out "$tmp/src" --name src --solid --count 4 --size 640x480 --set Set.ImageInterval=1 \
  >/dev/null
members=()
for f in "$tmp/src/sample/"*; do members+=(--member "$f"); done
"$pack" --player "$tovrin" --settings "$tmp/src/src.002" "${members[@]}" --out "$tmp/bin/Saver" \
  >/dev/null
first_member=$(basename "$(ls "$tmp/src/sample/"* | head -n 1)")
colours=("220 30 30" "30 200 40" "40 60 230" "230 220 30")

pixel() {  # pixel X Y: "R G B" of the screen
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
near() {  # near "R G B" "R G B": within 16 in each component
  local a=($1) b=($2)
  [ ${#a[@]} -eq 3 ] || return 1
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    [ ${d#-} -le 16 ] || return 1
  done
}
wait_picture() {  # wait_picture [SECONDS]: one of the saver's pictures is on screen
  local until=$((SECONDS + ${1:-20})) p c
  while [ $SECONDS -lt $until ]; do
    p=$(pixel 320 240)
    for c in "${colours[@]}"; do near "$p" "$c" && return 0; done
    sleep 0.1
  done
  return 1
}
wait_exit() {  # wait_exit PID [SECONDS]: true when it ended; its status in $status
  local until=$((SECONDS + ${2:-10}))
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
listing() { find "$base" -mindepth 1 -printf '%i %p\n' 2>/dev/null | sort; }
run_folders() { find "$base" -mindepth 1 -maxdepth 1 -type d -name 'run.*' 2>/dev/null | wc -l; }

# ---- a second instance touches nothing of the running show
"$tmp/bin/Saver" /s >"$tmp/show.log" 2>&1 &
show=$!
pids+=("$show")
wait_picture || fail "the show shows no picture: $(pixel 320 240); $(cat "$tmp/show.log")"
until=$((SECONDS + 10))
while [ "$(find "$base" -type f 2>/dev/null | wc -l)" -lt 2 ] && [ $SECONDS -lt $until ]; do
  sleep 0.1
done
before=$(listing)
[ "$(find "$base" -type f | wc -l)" -ge 2 ] || fail "the show extracted nothing: $before"
for mode in /c /s; do
  "$tmp/bin/Saver" "$mode" >"$tmp/second.log" 2>&1 &
  second=$!
  pids+=("$second")
  if wait_exit "$second" 10 && [ "$status" -eq 0 ]; then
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
kill -0 "$show" 2>/dev/null && pass "the show still runs" || fail "the show ended"

# ---- the X server goes away: the show ends, its work folder gone
stop_private_display
if wait_exit "$show" 15; then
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
private_display "$tmp" 640x480
mkdir -p -m 0700 "$base/run.dead01" "$base/run.live01"
printf 'bogus' >"$base/run.dead01/$first_member"
printf 'bogus' >"$base/$first_member"  # where the older layout kept members
printf 'live' >"$base/run.live01/keep.jpg"
flock "$base/run.live01" sleep 120 &
holder=$!
pids+=("$holder")
sleep 0.3
"$tmp/bin/Saver" /s >"$tmp/show2.log" 2>&1 &
show=$!
pids+=("$show")
if wait_picture; then
  pass "the show shows its own pictures, not a file left before"
else
  fail "no picture over the stale files: $(pixel 320 240); $(cat "$tmp/show2.log")"
fi
if [ ! -e "$base/run.dead01" ] && [ ! -e "$base/$first_member" ]; then
  pass "an ended run's files were removed at start"
else
  fail "stale files stay: $(find "$base" -mindepth 1)"
fi
[ "$(cat "$base/run.live01/keep.jpg" 2>/dev/null)" = live ] && pass "a live run's folder is untouched" ||
  fail "a live run's file was touched"
kill -TERM "$show"
if wait_exit "$show" 10 && [ "$status" -eq 0 ] &&
  [ "$(find "$base" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ]; then
  pass "SIGTERM: status 0, only the live run's folder is left"
else
  fail "SIGTERM: status ${status:-?}, left: $(find "$base" -mindepth 1)"
fi
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
