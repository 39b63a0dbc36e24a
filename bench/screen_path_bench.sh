#!/usr/bin/env bash
# The path from a frame to the X server, per frame, at 1920x1080 and
# 3840x2160 on a private Xvfb (bench/screen_path_bench.cpp says what each
# case times); then how Qt's backing store talks to that server: MIT-SHM
# found or not, and the shared-memory calls of a run.
#
#   bench/screen_path_bench.sh [BUILD_DIR] [FRAMES]   SCREENS="1920x1080" for one size
set -euo pipefail
. "$(dirname "$0")/../tests/harness/harness.sh"
. "$(dirname "$0")/../tests/harness/measure.sh"
bench_begin screen_path "${1:-build}" -- Xvfb
bench=$build/bench/bench_screen_path
[ -x "$bench" ] || { echo "build bench_screen_path first" >&2; exit 2; }
frames=${2:-60}

first=1
for screen in ${SCREENS:-1920x1080 3840x2160}; do
  start_display "$screen"
  "$bench" "$frames"
  if [ -n "$first" ]; then
    first=""
    # Once: what the xcb platform found, and whether the frames went through
    # shared memory (shmat, then ShmPutImage requests, not PutImage).
    QT_LOGGING_RULES="qt.qpa.xcb*=true" "$bench" 5 2>"$tmp/xcb.log" >/dev/null || true
    echo "# xcb: $(grep -iE 'MIT-SHM|shm' "$tmp/xcb.log" | head -3 | tr '\n' ' ')"
    if command -v strace >/dev/null; then
      strace -f -e trace=shmget,shmat,memfd_create -o "$tmp/strace.log" "$bench" 5 >/dev/null || true
      echo "# system calls: $(grep -cE 'shmat\(' "$tmp/strace.log") shmat," \
        "$(grep -cE 'shmget\(' "$tmp/strace.log") shmget," \
        "$(grep -cE 'memfd_create\(' "$tmp/strace.log") memfd_create"
    fi
  fi
  stop_display
done
