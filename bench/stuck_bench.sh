#!/usr/bin/env bash
# Figures of the user's own saver when its folders are slow, stuck or full
# of files no decoder reads (the program installed from BUILD_DIR, on a
# 640x480 Xvfb; the share is tests/fuse/hangfs):
#   1. key to process gone (and to window gone), in ms, while a call on a
#      share that has stopped answering never returns (3 runs)
#   2. the same while the worker decodes a healthy 64 MP HEIC (3 runs; the
#      key is pressed once a worker has run 0.3 s of it), and how long one
#      decode of it takes on the worker; a saver under test shows it, as the
#      user's own saver does not list HEIC files
#   3. the longest main-thread "pick" (TOVRIN_TRACE) over 10 picks, with
#      150 ms added to every call on the share and captions from the
#      picture's date
#   4. CPU (% of one core) and threads over the first minute of a show of
#      100,000 undecodable files
#
#   bash bench/stuck_bench.sh [BUILD_DIR] [HANGFS]
# BUILD_DIR (default: build) must be fully built (it is installed with
# cmake --install); HANGFS defaults to BUILD_DIR/tests/fuse/hangfs. Needs
# root for the share, heif-enc and ImageMagick for the HEIC.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/harness/harness.sh
. tests/stuck/stuck.sh
build=${1:-build}
need heif-enc convert
stuck_begin stuck-bench "$build" "${2:-$build/tests/fuse/hangfs}" "$build/shell/tovrin-sample"

# key_to_gone PID: presses the key, then "EXIT WINDOW" in ms (">5000" when
# not within 5 s); the share answers again, and a show that outlives that
# too is killed.
key_to_gone() {
  key_ends "$1"
  echo "${exit_ms:->5000} ${window_ms:->5000}"
  unhang
  if ! wait_for -t 10 process_over "$1"; then kill -KILL "$1" 2>/dev/null || true; fi
  wait "$1" 2>/dev/null || true
}
# busy_workers PID: clock ticks run so far by the threads other than the main one.
busy_workers() {
  local t sum=0 f
  for t in /proc/"$1"/task/*; do
    [ "${t##*/}" = "$1" ] && continue
    f=$(cat "$t/stat" 2>/dev/null) || continue
    f=${f##*) }
    read -r -a f <<<"$f"
    sum=$((sum + f[11] + f[12]))
  done
  echo "$sum"
}
# The bench takes a few minutes: where it is, on stderr.
progress() { echo "# ${SECONDS} s: $*" >&2; }
# workers_ran PID BEFORE TICKS: its other threads have run TICKS since BEFORE.
workers_ran() { [ $(($(busy_workers "$1") - $2)) -ge "$3" ]; }
# picks_at_least TRACE N: the trace holds N picks.
picks_at_least() {
  local n
  n=$(grep -cs '^pick ' "$1") || true
  [ "${n:-0}" -ge "$2" ]
}

# ---- 1. a call stuck on the hung share
progress "a call stuck on the hung share"
pictures_folder "$tmp/share" 4
share_mount "$tmp/share" "$tmp/mnt"
personal_settings "$tmp/mnt" ""
stuck_runs=()
for _ in 1 2 3; do
  run_saver "$tovrin" /s
  show_window "$pid" && wait_for -t 20 shows_a_picture || true
  hang
  sleep 2
  wait_for -t 10 waits_on_share "$pid" || true
  stuck_runs+=("$(key_to_gone "$pid")")
  sleep 0.5
done
share_unmount

# ---- 2. a 64 MP HEIC being decoded
progress "a 64 MP HEIC (made first, about 20 s)"
# A fractal picture scaled up (sharp edges, so not a flat picture that
# decodes in no time), encoded at x265's fastest setting: about 20 s.
convert -size 1156x867 plasma:fractal -depth 8 -scale 800% -quality 92 "$tmp/big.jpg"
# The user's own saver lists only the formats the toolkit reads, and HEIC is
# not one of them: a saver under test names the picture in its settings.
make_saver heic
heif-enc -q 50 -p preset=ultrafast -o "$tmp/heic/sample/big0.heic" "$tmp/big.jpg" >/dev/null
for i in 1 2 3; do ln "$tmp/heic/sample/big0.heic" "$tmp/heic/sample/big$i.heic"; done
set_pictures "$tmp/heic/heic.002" big0.heic big1.heic big2.heic big3.heic
TOVRIN_TRACE=$tmp/heic.trace run_saver heic /s
wait_for -t 120 grep -qs '^worker ' "$tmp/heic.trace" || true
decode_ms=$(awk '/^worker /{ printf "%d", $2 / 1000; exit }' "$tmp/heic.trace" 2>/dev/null)
end_saver
heic_runs=()
for _ in 1 2 3; do
  run_saver heic /s
  show_window "$pid" || true
  w0=$(busy_workers "$pid")
  wait_for -t 30 workers_ran "$pid" "$w0" 30 || true
  heic_runs+=("$(key_to_gone "$pid")")
  sleep 0.5
done

# ---- 3. the main thread's pick with 150 ms on every call of the share
progress "picks with 150 ms a call on the share"
pictures_folder "$tmp/slow" 12
share_mount "$tmp/slow" "$tmp/slowmnt"
set_latency 150
personal_settings "$tmp/slowmnt" ""
TOVRIN_TRACE=$tmp/pick.trace run_saver "$tovrin" /s
wait_for -t 120 picks_at_least "$tmp/pick.trace" 10 || true
end_saver
set_latency 0
share_unmount
picks=$(grep -c '^pick ' "$tmp/pick.trace" || true)
pick_max=$(awk '/^pick /{ if ($2 > m) m = $2 } END { printf "%.3f", m / 1000 }' "$tmp/pick.trace")
pick_median=$(awk '/^pick /{ print $2 / 1000 }' "$tmp/pick.trace" | median)

# ---- 4. 100,000 undecodable files for a minute
progress "a minute of 100,000 undecodable files"
undecodable_tree "$tmp/broken" 100000
personal_settings "$tmp/broken" ""
run_saver "$tovrin" /s
hz=$(getconf CLK_TCK)
t0=$(now_us)
c0=$(cpu_ticks "$pid")
slices=() most=0 prev=$c0
for s in $(seq 1 60); do
  sleep "$(awk -v s="$s" -v e="$(($(now_us) - t0))" 'BEGIN { d = s - e / 1e6; print (d > 0 ? d : 0) }')"
  alive "$pid" || break
  n=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
  [ "$n" -le "$most" ] || most=$n
  if [ $((s % 10)) -eq 0 ]; then
    c=$(cpu_ticks "$pid")
    slices+=("$(awk -v d=$((c - prev)) -v hz="$hz" 'BEGIN { printf "%.1f", 100 * d / hz / 10 }')")
    prev=$c
  fi
done
c1=$(cpu_ticks "$pid")
t1=$(now_us)
minute_cpu=$(awk -v d=$((c1 - c0)) -v hz="$hz" -v us=$((t1 - t0)) 'BEGIN { printf "%.1f", 100 * d / hz / (us / 1e6) }')
end_saver

summary() {  # summary "EXIT WINDOW"...: "median EXIT ms (runs: EXIT/WINDOW ...)"
  local runs
  runs=$(printf '%s\n' "$@" | awk '{ printf "%s%s/%s", (NR > 1 ? " " : ""), $1, $2 }')
  printf '%s\n' "$@" | awk '{ n = $1; sub(/^>/, "", n); print n, $1 }' | sort -g |
    awk -v runs="$runs" '{ v[NR] = $2 } END { printf "median %s ms (exit/window per run: %s)", v[int((NR + 1) / 2)], runs }'
}
echo "== tovrin with stuck, slow and undecodable folders ($(nproc) cores)"
echo "key to process gone, a call stuck on the hung share: $(summary "${stuck_runs[@]}")"
echo "key to process gone, a 64 MP HEIC being decoded:     $(summary "${heic_runs[@]}");" \
  "one decode of it takes ${decode_ms:-?} ms on the worker"
echo "main-thread pick, 150 ms a call on the share, captions from the date: longest ${pick_max} ms," \
  "median ${pick_median} ms over ${picks} picks"
echo "100,000 undecodable files, first minute: ${minute_cpu} % of a core" \
  "(by 10 s: ${slices[*]}), at most ${most} threads"
