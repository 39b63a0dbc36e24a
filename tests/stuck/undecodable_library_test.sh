#!/usr/bin/env bash
# The user's own saver over a library of 100,000 files named .jpg that no
# decoder reads (random bytes, and a JPEG signature followed by random
# bytes), with captions from the picture's date: after the first minute the
# show idles, at most 1 % of one core over 20 s and at most 8 threads, and a
# key still ends it at once (window within 200 ms, process within 1 s with
# status 0, work folder removed, lock free). A sanitizer build has bounds of
# time and CPU three times as wide.
#
#   undecodable_library_test.sh BUILD_DIR HANGFS TOVRIN_SAMPLE
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
. "$(dirname "$0")/stuck.sh"
stuck_begin undecodable "${1:?usage: undecodable_library_test.sh BUILD_DIR HANGFS TOVRIN_SAMPLE}" \
  "${2:?}" "${3:?}"

undecodable_tree "$tmp/broken" 100000
personal_settings "$tmp/broken" ""

run_saver "$tovrin" /s
started=$SECONDS
if ! show_window "$pid"; then
  fail "the show did not start: $(cat "$log")"
  finish
fi
run=$(run_folder "$pid") || fail "no run folder of the show"

# The first minute is the program's to list the library and give up on it.
sleep $((60 - (SECONDS - started)))
if ! alive "$pid"; then
  fail "the show ended: $(cat "$log")"
  finish
fi
threads() { awk '/^Threads:/ { print $2 }' "/proc/$pid/status"; }
t0=$(now_us)
c0=$(cpu_ticks "$pid")
most=0
for _ in $(seq 20); do
  sleep 1
  n=$(threads)
  if [ "$n" -gt "$most" ]; then most=$n; fi
done
c1=$(cpu_ticks "$pid")
t1=$(now_us)
percent=$(awk -v d=$((c1 - c0)) -v hz="$(getconf CLK_TCK)" -v us=$((t1 - t0)) \
  'BEGIN { printf "%.2f", 100 * d / hz / (us / 1e6) }')
awk -v p="$percent" -v most="$cpu_slack" 'BEGIN { exit !(p <= most) }' &&
  pass "after the first minute the show uses ${percent} % of a core (at most $cpu_slack %)" ||
  fail "after the first minute the show uses ${percent} % of a core, at most $cpu_slack %"
[ "$most" -le 8 ] && pass "at most ${most} threads" || fail "${most} threads (at most 8)"

check_key_ends "$pid" "${run:-}"
finish
