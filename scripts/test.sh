#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build, the whole suite
# again under AddressSanitizer+UBSan, the threaded tests under
# ThreadSanitizer, and the fuzz targets for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

# Qt and D-Bus need these without a desktop session.
export QT_QPA_PLATFORM=offscreen
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d /tmp/tovrin-runtime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
fi

build() {  # build DIR TARGET [cmake args...]
  local dir=$1 target=$2; shift 2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
}

echo "== normal build"
build build all
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UBSan"
build build-asan all -DTOVRIN_SANITIZE=address -DTOVRIN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

if grep -rqs 'LABELS threads' --include=CMakeLists.txt . ; then
  echo "== ThreadSanitizer (threaded tests)"
  build build-tsan thread_tests -DTOVRIN_SANITIZE=thread -DTOVRIN_BUILD_BENCH=OFF
  TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp halt_on_error=1" \
    ctest --test-dir build-tsan --output-on-failure -L threads -j "$jobs"
fi

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz targets"
  bash scripts/fuzz.sh
fi
echo "all test stages passed"
