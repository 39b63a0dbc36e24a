#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each from a
# small seed corpus made here; fails on any crash, leak, hang, out-of-memory
# or broken invariant.
#
#   scripts/fuzz.sh [--long] [TARGET...]
#
# The short run (CI) gives each target TOVRIN_FUZZ_SECONDS (default 12)
# seconds; --long runs each for TOVRIN_FUZZ_RUNS (default 1000000) inputs.
# Each line of the summary gives the inputs run and the executions per
# second. Corpora grow in build-fuzz/corpus/TARGET from run to run; crash
# inputs are left in build-fuzz/.
#
# Adding a target: name it in `targets`, its CMake target in `build_targets`,
# and write a function fuzz_<name> that makes its seeds in "$seeds/<name>"
# and calls `run`.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz
seconds=${TOVRIN_FUZZ_SECONDS:-12}
long_runs=${TOVRIN_FUZZ_RUNS:-1000000}

targets=(settings_ini effect_set payload zip
  picture_jpeg picture_gif picture_stb picture_own picture_qt picture_exif
  picture_png picture_tiff picture_webp picture_heif picture_jxl
  picture_pcx picture_sgi picture_sniff)
build_targets=(fuzz_settings_ini fuzz_effect_set fuzz_payload fuzz_zip tovrin-pack
  fuzz_picture_jpeg fuzz_picture_gif fuzz_picture_stb fuzz_picture_own fuzz_picture_qt
  fuzz_picture_exif fuzz_picture_png fuzz_picture_tiff fuzz_picture_webp fuzz_picture_heif
  fuzz_picture_jxl fuzz_picture_pcx fuzz_picture_sgi fuzz_picture_sniff)

long=0
chosen=()
for arg in "$@"; do
  case $arg in
    --long) long=1 ;;
    -h | --help)
      sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "fuzz: unknown option $arg" >&2
      exit 2
      ;;
    *) chosen+=("$arg") ;;
  esac
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${targets[@]}")

# run NAME BINARY SEED_DIR [extra libFuzzer options...]
run() {
  local name=$1 binary=$2 seedDir=$3
  shift 3
  local work=$build/corpus/$name log=$build/$name.log limit
  mkdir -p "$work"
  if [ "$long" = 1 ]; then
    limit=-runs=$long_runs
  else
    limit=-max_total_time=$seconds
  fi
  local start=$SECONDS
  if ! "$build/$binary" "$work" "$seedDir" "$limit" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/$name-" "$@" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $name FAILED (log: $log)"
    return 1
  fi
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz: $name ran ${runs:-?} inputs clean in $((SECONDS - start))s (${rate:-?} exec/s)"
}

# Writes the rest of the arguments' bytes to FILE behind one picking byte.
# seed FILE PICK SOURCE
seed() {
  { printf "\\x$(printf %02x "$2")"; cat "$3"; } >"$1"
}

# ---- content layer -----------------------------------------------------------

fuzz_settings_ini() {
  run settings_ini content/fuzz_settings_ini "$root/content/fuzz/corpus/ini" -max_len=4096
}

fuzz_effect_set() {
  run effect_set content/fuzz_effect_set "$root/content/fuzz/corpus/effects" -max_len=1024
}

# Savers made by the pack tool, as whole program files (first byte even) and
# as settings + member bytes (odd); their member archives seed the zip target.
make_saver_seeds() {
  [ -d "$seeds/payload" ] && return 0
  mkdir -p "$seeds/payload" "$seeds/zip" "$seeds/in"
  (
    cd "$seeds/in"
    printf 'PLAYER' >player
    printf 'picture one' >a.jpg
    printf 'raw bytes' >b.dat
    printf 'resource' >r.txt
    printf 'lib' >libmpegdll.so
    printf '[Set]\nImageInterval=7\n[Pictures]\nC:\\pics\\a.jpg=1\n(File) b.dat=1\n(Resource) r.txt=1\n' >s.ini
    pack=$build/tools/pack/tovrin-pack
    "$pack" --player player --settings s.ini --member a.jpg --raw b.dat --member r.txt \
      --member libmpegdll.so --out saver1
    "$pack" --player player --settings s.ini --raw a.jpg --out saver2
    for saver in saver1 saver2; do
      { printf '\0'; cat "$saver"; } >"$seeds/payload/whole-$saver"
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
      } >"$seeds/payload/split-$saver"
      while read -r _ name start end form; do
        [ "$form" = zip ] || continue
        tail -c +$((start + 1)) "$saver" | head -c $((end - start)) >member.zip
        seed "$seeds/zip/$saver-$name" 0 member.zip
        seed "$seeds/zip/$saver-$name-only" 1 member.zip
      done < <(grep '^member ' <<<"$listing")
    done
  )
}

fuzz_payload() {
  make_saver_seeds
  run payload content/fuzz_payload "$seeds/payload" -max_len=8192 \
    -dict="$root/content/fuzz/payload.dict"
}

fuzz_zip() {
  make_saver_seeds
  run zip content/fuzz_zip "$seeds/zip" -max_len=4096
}

# ---- picture decoders --------------------------------------------------------

# Small pictures drawn by ImageMagick, each behind the byte that picks its
# extension in the target's list (transition/control/picture_loading_fuzz.cpp).
make_picture_seeds() {
  [ -d "$seeds/picture_jpeg" ] && return 0
  local p=$seeds/pictures
  mkdir -p "$p"
  local draw=(-size 12x8 gradient:red-blue -fill white -draw 'rectangle 2,2 5,5')
  convert "${draw[@]}" -quality 80 "$p/a.jpg"
  convert "${draw[@]}" -interlace JPEG "$p/progressive.jpg"
  convert "${draw[@]}" -colorspace CMYK "$p/cmyk.jpg"
  convert "${draw[@]}" "$p/a.gif"
  convert "${draw[@]}" -interlace GIF "$p/interlaced.gif"
  convert "${draw[@]}" "$p/a.tga"
  convert "${draw[@]}" -compress RLE "$p/rle.tga"
  convert "${draw[@]}" "$p/a.psd"
  convert "${draw[@]}" -type TrueColor "$p/a.pcx"
  convert "${draw[@]}" -type Palette "$p/palette.pcx"
  convert "${draw[@]}" -compress None "$p/a.sgi"
  convert "${draw[@]}" -compress RLE "$p/rle.sgi"
  local qt=(bmp ico ppm xpm xbm wbmp icns) i
  for i in "${!qt[@]}"; do
    convert "${draw[@]}" "$p/a.${qt[$i]}" 2>/dev/null || continue
  done
  convert "${draw[@]}" "$p/a.png"
  convert "${draw[@]}" -interlace PNG "$p/interlaced.png"
  convert "${draw[@]}" -depth 16 -alpha set "$p/deep.png"
  convert "${draw[@]}" PNG8:"$p/palette.png"
  convert "${draw[@]}" "$p/a.tif"
  convert "${draw[@]}" -define tiff:tile-geometry=16x16 -alpha set "$p/tiled.tif"
  convert "${draw[@]}" -orient RightTop -compress LZW "$p/turned.tif"
  convert "${draw[@]}" "$p/a.webp"
  convert "${draw[@]}" -define webp:lossless=true -alpha set "$p/lossless.webp"
  # The new formats' own encoders (HEVC encoding is slow: tiny pictures).
  heif-enc -q 50 "$p/a.png" -o "$p/a.heic" >/dev/null
  avifenc -s 8 "$p/a.png" "$p/a.avif" >/dev/null
  avifenc -s 8 --irot 1 "$p/deep.png" "$p/turned.avif" >/dev/null
  cjxl "$p/a.png" "$p/a.jxl" 2>/dev/null
  cjxl -d 1 "$p/deep.png" "$p/lossy.jxl" 2>/dev/null
  # A JPEG with an EXIF block (orientation 6, big-endian) right after SOI.
  {
    head -c 2 "$p/a.jpg"
    printf '\xff\xe1\x00\x22Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0'
    tail -c +3 "$p/a.jpg"
  } >"$p/exif.jpg"

  mkdir -p "$seeds"/picture_{jpeg,gif,stb,own,qt,exif,png,tiff,webp,heif,jxl}
  local f
  for f in a progressive cmyk exif; do seed "$seeds/picture_jpeg/$f" 0 "$p/$f.jpg"; done
  for f in a interlaced; do seed "$seeds/picture_gif/$f" 0 "$p/$f.gif"; done
  seed "$seeds/picture_stb/a.tga" 0 "$p/a.tga"
  seed "$seeds/picture_stb/rle.tga" 0 "$p/rle.tga"
  seed "$seeds/picture_stb/a.psd" 1 "$p/a.psd"
  seed "$seeds/picture_own/a.pcx" 0 "$p/a.pcx"
  seed "$seeds/picture_own/palette.pcx" 0 "$p/palette.pcx"
  seed "$seeds/picture_own/a.sgi" 1 "$p/a.sgi"
  seed "$seeds/picture_own/rle.sgi" 1 "$p/rle.sgi"
  for i in "${!qt[@]}"; do
    [ -f "$p/a.${qt[$i]}" ] && seed "$seeds/picture_qt/a.${qt[$i]}" "$i" "$p/a.${qt[$i]}"
  done
  for f in a interlaced deep palette; do seed "$seeds/picture_png/$f.png" 32 "$p/$f.png"; done
  for f in a tiled turned; do seed "$seeds/picture_tiff/$f.tif" 32 "$p/$f.tif"; done
  for f in a lossless; do seed "$seeds/picture_webp/$f.webp" 32 "$p/$f.webp"; done
  seed "$seeds/picture_heif/a.heic" 0 "$p/a.heic"
  seed "$seeds/picture_heif/a.avif" 1 "$p/a.avif"
  seed "$seeds/picture_heif/turned.avif" 33 "$p/turned.avif"
  for f in grid-canvas grid-idat-overrun; do
    seed "$seeds/picture_heif/$f.heic" 0 "$root/transition/control/testdata/heif-$f.heic"
  done
  for f in a lossy; do seed "$seeds/picture_jxl/$f.jxl" 32 "$p/$f.jxl"; done
  seed "$seeds/picture_exif/exif.jpg" 0 "$p/exif.jpg"
  seed "$seeds/picture_exif/a.png" 1 "$p/a.png"
  seed "$seeds/picture_exif/a.webp" 2 "$p/a.webp"
}

picture() {  # picture DECODER
  make_picture_seeds
  run "picture_$1" "transition/control/fuzz_picture_$1" "$seeds/picture_$1" -max_len=16384
}
fuzz_picture_jpeg() { picture jpeg; }
fuzz_picture_gif() { picture gif; }
fuzz_picture_stb() { picture stb; }
fuzz_picture_own() { picture own; }
fuzz_picture_qt() { picture qt; }
fuzz_picture_exif() { picture exif; }
fuzz_picture_png() { picture png; }
fuzz_picture_tiff() { picture tiff; }
fuzz_picture_webp() { picture webp; }
fuzz_picture_heif() { picture heif; }
fuzz_picture_jxl() { picture jxl; }
# PCX and SGI alone start from the seeds of both; the choice by signature
# from every decoder's seeds, each named as the picking byte says.
own_picture() {  # own_picture DECODER
  make_picture_seeds
  run "picture_$1" "transition/control/fuzz_picture_$1" "$seeds/picture_own" -max_len=16384
}
fuzz_picture_pcx() { own_picture pcx; }
fuzz_picture_sgi() { own_picture sgi; }
fuzz_picture_sniff() {
  make_picture_seeds
  mkdir -p "$seeds/picture_sniff"
  local d f
  for d in "$seeds"/picture_*/; do
    [ "$d" = "$seeds/picture_sniff/" ] && continue
    for f in "$d"*; do [ -f "$f" ] && cp "$f" "$seeds/picture_sniff/$(basename "$d")-$(basename "$f")"; done
  done
  run picture_sniff transition/control/fuzz_picture_sniff "$seeds/picture_sniff" -max_len=16384
}

# ---- MPEG decoder library (music) ----------------------------------------------
# Open + decode through libmpegdll's C face. Seeds: tiny MP3/MP2 files made by
# ffmpeg, each behind the byte that picks file, seekable or non-seekable
# stream (mpegdll/fuzz/fuzz_mpegdll.c).
targets+=(mpegdll)
build_targets+=(fuzz_mpegdll)
mpegdll_named=0
for arg in "$@"; do case $arg in -*) ;; *) mpegdll_named=1 ;; esac; done
[ "$mpegdll_named" = 1 ] || chosen+=(mpegdll)

fuzz_mpegdll() {
  local s=$seeds/mpegdll a=$seeds/mpegdll_audio
  mkdir -p "$s" "$a"
  tone() {  # tone NAME RATE CHANNELS [codec args...]
    local name=$1 rate=$2 channels=$3
    shift 3
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=0.1:sample_rate=$rate" \
      -ac "$channels" "$@" "$a/$name"
  }
  tone mono8k.mp3 8000 1 -c:a libmp3lame -b:a 8k
  tone stereo44k.mp3 44100 2 -c:a libmp3lame -b:a 32k
  tone joint22k.mp3 22050 2 -c:a libmp3lame -b:a 24k -joint_stereo 1
  tone layer2.mp2 32000 1 -c:a mp2 -b:a 32k
  tone tagged.mp3 16000 1 -c:a libmp3lame -b:a 16k -id3v2_version 3 -metadata title=seed
  local f pick
  for f in "$a"/*; do
    for pick in 0 1 2; do seed "$s/$pick-$(basename "$f")" "$pick" "$f"; done
  done
  run mpegdll mpegdll/fuzz_mpegdll "$s" -max_len=8192
}

# ---- main --------------------------------------------------------------------

for name in "${chosen[@]}"; do
  if ! declare -F "fuzz_$name" >/dev/null; then
    echo "fuzz: unknown target $name (targets: ${targets[*]})" >&2
    exit 2
  fi
done

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVRIN_WITH_QT=ON -DTOVRIN_BUILD_BENCH=OFF -DTOVRIN_BUILD_TESTS=OFF \
  -DTOVRIN_SANITIZE=address -DTOVRIN_FUZZ=ON >/dev/null
cmake --build "$build" -j 2 --target "${build_targets[@]}" | { grep -E "error|FAILED" || true; }

# Seeds are made afresh for each run, in a folder of this run's own.
seeds=$(mktemp -d "$build/seeds.XXXXXX")
trap 'rm -rf "$seeds"' EXIT
# The picture decoders read plugins through the toolkit; no display is needed.
export QT_QPA_PLATFORM=offscreen
# A small quarantine halves the CPU time of the allocation-heavy targets (the
# default one makes the kernel fault in fresh pages all the time); freed
# memory is still poisoned and recently freed blocks still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8}
# Memory that system libraries keep (the AV1 decoder under libheif) is not
# ours to report; our own leaks still fail the run.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}
failed=0
for name in "${chosen[@]}"; do
  "fuzz_$name" || failed=1
done
exit $failed
