#!/usr/bin/env bash
# The real program's show under a private Xvfb when pictures cannot be shown:
#   random bytes named broken.jpg before a good picture: the good picture is
#   on screen within seconds (a bad first picture once left the show black
#   for good)
#   a list of nothing but bad pictures: the background stays, the program
#   tries again once per interval (no busy loop: counted from its trace of
#   picks), and ends on a key with no files left
#
#   bad_picture_test.sh TOVRIN TOVRIN_SAMPLE
set -euo pipefail

tovrin=$(readlink -f "${1:?usage: bad_picture_test.sh TOVRIN TOVRIN_SAMPLE}")
sample=$(readlink -f "${2:?}")
for tool in Xvfb import xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

tmp=$(mktemp -d /tmp/tovrin-bad.XXXXXX)
xvfb="" pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

export QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset XSCREENSAVER_WINDOW

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"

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
wait_pixel() {  # wait_pixel X Y "R G B" SECONDS
  local until=$((SECONDS + $4))
  while [ $SECONDS -lt $until ]; do
    near "$(pixel "$1" "$2")" "$3" && return 0
    sleep 0.1
  done
  return 1
}
wait_exit() {  # wait_exit PID SECONDS: true when it ended; its status in $status
  local until=$((SECONDS + $2))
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
work_files() { find "$XDG_RUNTIME_DIR/Tovrin" -type f 2>/dev/null | wc -l; }

# make_saver NAME ENTRY...: a saver under test whose list holds the entries;
# broken*.* are random bytes, good.png is the sample's green picture.
make_saver() {
  local name=$1; shift
  "$sample" --out "$tmp/$name" --name "$name" --solid --count 2 --size 640x480 --format png \
    --set Set.ImageInterval=1 --set Set.BackgroundColor=16711680 >/dev/null 2>&1
  mv "$tmp/$name/sample/solid1.png" "$tmp/$name/sample/good.png"
  local list="" e
  for e in "$@"; do
    case "$e" in broken*) head -c 20000 /dev/urandom >"$tmp/$name/sample/$e" ;; esac
    list+="$e=1"$'\n'
  done
  # The sample's list is the file's last section: replace it.
  sed -i '/^\[Pictures\]/,$d' "$tmp/$name/$name.002"
  printf '[Pictures]\n%s' "$list" >>"$tmp/$name/$name.002"
  ln -sf "$tovrin" "$tmp/$name/$name"
}

green="30 200 40"
blue="0 0 255"  # BackgroundColor 0xFF0000 is blue (blue, green, red)

# ---- a bad first picture is skipped
make_saver first broken.jpg good.png
"$tmp/first/first" /s >"$tmp/first.log" 2>&1 &
pid=$!
if wait_pixel 320 240 "$green" 20; then
  pass "after a broken first picture the good one shows"
else
  fail "the good picture did not show: centre $(pixel 320 240); $(cat "$tmp/first.log")"
fi
kill -TERM "$pid" 2>/dev/null || true
wait_exit "$pid" 10 || kill -KILL "$pid" 2>/dev/null || true
pid=""

# ---- nothing can be shown
make_saver none broken.jpg broken.png missing.gif
TOVRIN_TRACE="$tmp/trace" "$tmp/none/none" /s >"$tmp/none.log" 2>&1 &
pid=$!
start=$SECONDS
if wait_pixel 320 240 "$blue" 20; then
  pass "nothing to show: the background stays"
else
  fail "no background: centre $(pixel 320 240)"
fi
# At least three rounds, so that it retries at all.
for _ in $(seq 300); do
  [ "$(grep -c '^pick ' "$tmp/trace" 2>/dev/null || true)" -ge 9 ] && break
  sleep 0.1
done
sleep 2
picks=$(grep -c '^pick ' "$tmp/trace" 2>/dev/null || true)
picks=${picks:-0}
elapsed=$((SECONDS - start + 1))
# One round of 3 picks per second of interval, plus the first round.
if [ "$picks" -ge 9 ] && [ "$picks" -le $((3 * (elapsed + 2))) ]; then
  pass "nothing to show: one round per interval ($picks picks in about ${elapsed} s)"
else
  fail "nothing to show: $picks picks in about ${elapsed} s"
fi
near "$(pixel 320 240)" "$blue" && pass "still the background" || fail "centre $(pixel 320 240)"
xdotool key a
if wait_exit "$pid" 10 && [ "$status" -eq 0 ] && [ "$(work_files)" -eq 0 ]; then
  pass "ended by a key, no files left"
else
  fail "status ${status:-?}, $(work_files) files; $(cat "$tmp/none.log")"
fi
pid=""

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
