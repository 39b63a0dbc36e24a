#!/usr/bin/env bash
# Peak use of the work folder while a large packaged saver plays.
#
# Makes a saver of about 2 GB with tovrin-pack (41 pictures of 48 MiB each,
# packed raw), plays it full screen on a virtual display with one second per
# picture, and samples the size of the work folder every 0.2 s until 25
# pictures have been extracted (or 6 minutes). The work folder lives on
# /dev/shm, a memory-backed file system like the user's runtime folder; the
# saver itself stays on disk under /tmp. Prints the saver's size, the budget
# of the file system (min(256 MiB, 5 %)), the peak, and what the folder would
# have held had every extracted member stayed (twice, with its raw copy).
#
#   bash bench/work_folder_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
tovrin="$build/saver/tovrin"
pack="$build/tools/pack/tovrin-pack"
[ -x "$tovrin" ] && [ -x "$pack" ] || { echo "build tovrin and tovrin-pack first" >&2; exit 2; }
for tool in Xvfb python3; do command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }; done

pictures=41 side=4096 goal=25
tmp=$(mktemp -d /tmp/tovrin-work-bench.XXXXXX)
shm=$(mktemp -d /dev/shm/tovrin-work-bench.XXXXXX)
xvfb="" runpid=""
cleanup() {
  [ -n "$runpid" ] && kill -KILL "$runpid" 2>/dev/null || true
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
  rm -rf "$tmp" "$shm"
}
trap cleanup EXIT

# One noise picture (no compression can shrink it), linked under every name.
mkdir "$tmp/pictures"
python3 - "$tmp/pictures/p000.bmp" "$side" <<'PY'
import os, struct, sys
path, side = sys.argv[1], int(sys.argv[2])
data = side * side * 3
header = b"BM" + struct.pack("<IHHI", 54 + data, 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, data, 2835, 2835, 0, 0)
with open(path, "wb") as f:
    f.write(header + info)
    for _ in range(side):
        f.write(os.urandom(side * 3))
PY
settings="$tmp/bench.ini"
printf '[Set]\nImageInterval=1\nPlayMusic=0\n[Pictures]\n' >"$settings"
raws=()
for i in $(seq 0 $((pictures - 1))); do
  name=$(printf 'p%03d.bmp' "$i")
  [ "$i" -eq 0 ] || ln "$tmp/pictures/p000.bmp" "$tmp/pictures/$name"
  echo "$name=1" >>"$settings"
  raws+=(--raw "$tmp/pictures/$name")
done
"$pack" --player "$tovrin" --settings "$settings" "${raws[@]}" --out "$tmp/Big" >/dev/null
saver_bytes=$(stat -c %s "$tmp/Big")
member_bytes=$(stat -c %s "$tmp/pictures/p000.bmp")

export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export XDG_RUNTIME_DIR="$shm/run" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset XSCREENSAVER_WINDOW
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"

"$tmp/Big" /s >"$tmp/run.log" 2>&1 &
runpid=$!
peak=0
declare -A seen=()
until=$((SECONDS + 360))
while [ $SECONDS -lt $until ] && kill -0 "$runpid" 2>/dev/null; do
  used=$(du -sb "$XDG_RUNTIME_DIR/Tovrin" 2>/dev/null | cut -f1 || true)
  if [ -n "$used" ] && [ "$used" -gt "$peak" ]; then peak=$used; fi
  for f in "$XDG_RUNTIME_DIR"/Tovrin/run.*/p*.bmp; do
    if [ -e "$f" ]; then seen[$(basename "$f")]=1; fi
  done
  [ "${#seen[@]}" -ge "$goal" ] && break
  sleep 0.2
done
kill -TERM "$runpid" 2>/dev/null || true
wait "$runpid" 2>/dev/null || true
runpid=""
left=$(find "$XDG_RUNTIME_DIR/Tovrin" -type f 2>/dev/null | wc -l || true)

fs_bytes=$(df -B1 --output=size /dev/shm | tail -n 1 | tr -d ' ')
budget=$((fs_bytes / 20))
if [ "$budget" -gt $((256 << 20)) ]; then budget=$((256 << 20)); fi
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
echo "saver:                       $(mib "$saver_bytes") ($pictures pictures of $(mib "$member_bytes"))"
echo "pictures extracted:          ${#seen[@]}"
echo "budget of /dev/shm:          $(mib "$budget")"
echo "peak use of the work folder: $(mib "$peak")"
echo "had every member stayed:     $(mib $((2 * ${#seen[@]} * member_bytes))) (each with its raw copy)"
echo "files left after the run:    $left"
