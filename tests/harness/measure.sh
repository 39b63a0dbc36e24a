# shellcheck shell=bash
# Part of harness.sh: the start of a bench script, and what it measures of
# a running process.

# bench_begin NAME BUILD_DIR PROGRAM... [-- TOOL...]: works from the top of
# the tree, with the build folder $build (default: build) and each PROGRAM's
# path in the variable of that name (tovrin, sample, pack, render, lister);
# one not built, or a missing tool, stops the bench. Then harness_begin NAME.
bench_begin() {
  local name=$1 p missing=()
  cd "$harness_dir/../.."
  build=$(readlink -f "${2:-build}")
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    case "$1" in
      tovrin) tovrin=$build/saver/tovrin ;;
      sample) sample=$build/shell/tovrin-sample ;;
      pack) pack=$build/tools/pack/tovrin-pack ;;
      render) render=$build/tools/render/tovrin-render ;;
      lister) lister=$build/bench/bench_library ;;
    esac
    [ -x "${!1}" ] || missing+=("${!1}")
    shift
  done
  [ ${#missing[@]} -eq 0 ] || { echo "build these first: ${missing[*]}" >&2; exit 2; }
  [ "${1:-}" != -- ] || shift
  for p in "$@"; do command -v "$p" >/dev/null || { echo "$p is missing" >&2; exit 2; }; done
  harness_begin "$name"
}

# cpu_ticks PID: its user and system time so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# cpu_percent PID SECONDS: its CPU over the next SECONDS, in % of one core.
cpu_percent() {
  local c0 c1
  c0=$(cpu_ticks "$1")
  sleep "$2"
  c1=$(cpu_ticks "$1")
  awk -v d=$((c1 - c0)) -v hz="$(getconf CLK_TCK)" -v s="$2" 'BEGIN{printf "%.2f", 100 * d / hz / s}'
}
# peak_kb PID: its peak resident memory so far, in kB.
peak_kb() { awk '/VmHWM/{print $2}' "/proc/$1/status" 2>/dev/null; }
# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# first_pixel X Y "R G B" COMMAND...: starts COMMAND and sets runpid, and
# mapped_ms and pixel_ms: the milliseconds from its start to its first window
# mapped and to that colour at X, Y (bench/show_first_pixel.c). The command
# is no child of this shell then: stop_run ends it, and so does the exit.
first_pixel() {
  local x=$1 y=$2 rgb=($3) out
  shift 3
  [ -x "$tmp/first_pixel" ] ||
    cc -O2 -o "$tmp/first_pixel" "$harness_dir/../../bench/show_first_pixel.c" -lX11
  out=$("$tmp/first_pixel" "$x" "$y" "${rgb[@]}" 20000 -- "$@") || true
  runpid=$(awk '/^pid/{print $2}' <<<"$out")
  mapped_ms=$(awk '/^mapped/{print $2}' <<<"$out")
  pixel_ms=$(awk '/^pixel/{print $2}' <<<"$out")
}
# stop_run: SIGTERM to $runpid and its end (SIGKILL after the ceiling).
stop_run() {
  [ -n "${runpid:-}" ] || return 0
  kill -TERM "$runpid" 2>/dev/null || true
  wait_for gone "$runpid" || kill -KILL "$runpid" 2>/dev/null || true
  wait "$runpid" 2>/dev/null || true
  runpid=""
  return 0
}
runpid=""
at_exit stop_run
