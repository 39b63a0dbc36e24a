#!/usr/bin/env bash
# Builds the content layer's libFuzzer targets with clang (ASan + UBSan) and
# runs each for a fixed time from a small seed corpus; fails on any crash,
# leak, hang or broken invariant. TOVRIN_FUZZ_SECONDS changes the time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz
seconds=${TOVRIN_FUZZ_SECONDS:-20}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVRIN_WITH_QT=OFF -DTOVRIN_BUILD_BENCH=OFF -DTOVRIN_BUILD_TESTS=OFF \
  -DTOVRIN_SANITIZE=address -DTOVRIN_FUZZ=ON >/dev/null
cmake --build "$build" -j 2 --target fuzz_settings_ini fuzz_effect_set fuzz_payload tovrin-pack

# Seeds for the payload target: savers made by the pack tool, as whole
# program files (first byte even) and as settings + member bytes (odd).
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/payload" "$seeds/in"
cd "$seeds/in"
printf 'PLAYER' > player
printf 'picture one' > a.jpg
printf 'raw bytes' > b.dat
printf 'resource' > r.txt
printf 'lib' > libmpegdll.so
printf '[Set]\nImageInterval=7\n[Pictures]\nC:\\pics\\a.jpg=1\n(File) b.dat=1\n(Resource) r.txt=1\n' > s.ini
pack=$build/tools/pack/tovrin-pack
"$pack" --player player --settings s.ini --member a.jpg --raw b.dat --member r.txt \
  --member libmpegdll.so --out saver1
"$pack" --player player --settings s.ini --raw a.jpg --out saver2
for saver in saver1 saver2; do
  { printf '\0'; cat "$saver"; } > "$seeds/payload/whole-$saver"
  listing=$("$pack" --list "$saver")
  members_end=$(awk '$1 == "member" && $4 > max { max = $4 } END { print max + 0 }' <<<"$listing")
  {
    printf '\1'
    cat s.ini
    echo '[zippos]'
    awk '$1 == "member" { print $2 "_1=" $3; print $2 "_2=" $4 }' <<<"$listing"
    echo '[notzip]'
    awk '$1 == "member" && $5 == "raw" { print $2 "=1" }' <<<"$listing"
    printf '\0\0'
    head -c "$members_end" "$saver"
  } > "$seeds/payload/split-$saver"
done
cd "$root"

run() {  # run TARGET SEED_DIR [extra libFuzzer options...]
  local target=$1 seedDir=$2
  shift 2
  local work=$build/corpus/$target log=$build/$target.log
  mkdir -p "$work"
  if ! "$build/content/$target" "$work" "$seedDir" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" "$@" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target FAILED (log: $log)"
    return 1
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target ran ${runs:-?} inputs clean in ${seconds}s"
}

run fuzz_settings_ini "$root/content/fuzz/corpus/ini" -max_len=4096
run fuzz_effect_set "$root/content/fuzz/corpus/effects" -max_len=1024
run fuzz_payload "$seeds/payload" -max_len=8192 -dict="$root/content/fuzz/payload.dict"
