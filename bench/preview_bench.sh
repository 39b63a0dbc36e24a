#!/usr/bin/env bash
# Two timings of the saver inside other programs' windows, under a private
# Xvfb (not a test: it prints figures).
#
#   preview_bench.sh TOVRIN HOST_WINDOW [RUNS]
#
# 1. "/p N to first picture": `tovrin /p N` in a 152 x 112 host, at the
#    default speed; the host program polls the host's pixels every 2 ms.
#    Two parts: from the start of the process until its window is mapped in
#    the host (process start, Qt, the load sequence: the event loop starts
#    here), and from then until 1 % of the host shows picture content (the
#    first frame of the first transition).
# 2. "SIGTERM to exit at 1080p": the show runs in a 1920 x 1080 window
#    (--root) at the slowest speed, so a transition is always running; the
#    time from SIGTERM to the process's end, seen by `wait`.
# Prints each run, then the median and the largest of each figure.
set -euo pipefail
runs=${3:-10}
. "$(dirname "$0")/../tests/harness/harness.sh"
arguments tovrin hw -- "${@:1:2}"
harness_begin pbench Xvfb convert
start_display 1920x1080

mkdir "$tmp/saver"
convert -size 1920x1080 gradient:yellow-blue "$tmp/saver/a.jpg"
convert -size 1920x1080 plasma:fractal -seed 7 "$tmp/saver/b.jpg" 2>/dev/null ||
  convert -size 1920x1080 gradient:green-white "$tmp/saver/b.jpg"
# The default speed (3: Step 4, Delay 30) for the first picture; speed 5
# (Step 1, Delay 30: about three seconds a transition) so that SIGTERM always
# meets a running transition.
pictures="[Pictures]\n$tmp/saver/a.jpg=1\n$tmp/saver/b.jpg=1\n"
saver_with_settings bench "[Set]\nImageInterval=1\n$pictures"
saver_with_settings slow "[Set]\nImageInterval=1\nEffectSpeed2=5\n$pictures"

median_max() { sort -n | awk '{ a[NR] = $1 } END { printf "median %s ms, max %s ms\n", a[int((NR + 1) / 2)], a[NR] }'; }

echo "== /p N to first picture in a 152x112 host ($runs runs)"
: >"$tmp/window"
: >"$tmp/first"
for _ in $(seq "$runs"); do
  coproc HOST { exec "$hw" 152 112 50 50; }
  host_pid=$HOST_PID
  track "$host_pid"
  read -r -u "${HOST[0]}" host_id
  run_saver bench /p "$host_id"
  echo "wait-child 5000" >&"${HOST[1]}"
  read -r -u "${HOST[0]}" child
  echo "wait-drawn 5000 1" >&"${HOST[1]}"
  read -r -u "${HOST[0]}" answer
  echo "  window mapped: $child ms; then first picture: $answer ms"
  case "$child" in child*) echo "${child#child }" >>"$tmp/window" ;; esac
  case "$answer" in drawn*) echo "${answer#drawn }" >>"$tmp/first" ;; esac
  end_saver
  echo quit >&"${HOST[1]}"; wait "$host_pid" || true
done
echo -n "start to window mapped: "; median_max <"$tmp/window"
echo -n "window mapped to first picture: "; median_max <"$tmp/first"

echo "== SIGTERM to exit during a 1920x1080 transition ($runs runs)"
coproc HOST { exec "$hw" 1920 1080 0 0; }
host_pid=$HOST_PID
track "$host_pid"
read -r -u "${HOST[0]}" host_id
: >"$tmp/term"
for _ in $(seq "$runs"); do
  XSCREENSAVER_WINDOW=$(printf '0x%X' "$host_id") run_saver slow --root
  echo "wait-drawn 5000" >&"${HOST[1]}"
  read -r -u "${HOST[0]}" answer
  sleep 0.8  # well inside the first transition
  t0=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || true
  t1=$(date +%s%N)
  ms=$(((t1 - t0) / 1000000))
  echo "  $ms ms"
  echo "$ms" >>"$tmp/term"
done
median_max <"$tmp/term"
