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
. "$(dirname "$0")/../tests/harness/harness.sh"
bench_begin work-bench "${1:-}" tovrin pack -- Xvfb python3
pictures=41 side=4096 goal=25
shm=$(mktemp -d /dev/shm/tovrin-work-bench.XXXXXX)
at_exit 'rm -rf "$shm"'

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

start_display 800x600
export XDG_RUNTIME_DIR="$shm/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

run_saver "$tmp/Big"
peak=0
declare -A seen=()
until=$((SECONDS + 360))
while [ $SECONDS -lt $until ] && alive "$pid"; do
  used=$(du -sb "$XDG_RUNTIME_DIR/Tovrin" 2>/dev/null | cut -f1 || true)
  if [ -n "$used" ] && [ "$used" -gt "$peak" ]; then peak=$used; fi
  for f in "$XDG_RUNTIME_DIR"/Tovrin/run.*/p*.bmp; do
    if [ -e "$f" ]; then seen[$(basename "$f")]=1; fi
  done
  [ "${#seen[@]}" -ge "$goal" ] && break
  sleep 0.2
done
end_saver
left=$(work_files)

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
