#!/usr/bin/env bash
# Whole-process load and fit of one picture for a 1920x1080 screen:
# "tovrin-render prepare --client 1920x1080" against
# "vipsthumbnail -s 1920x1080", run in turn (ours, theirs, ours, ...), each
# figure the median of RUNS runs: wall time and peak resident memory
# (/usr/bin/time), with the ratio ours / theirs. Both write a PPM.
#
# The pictures are made here from one photo-like picture (ImageMagick
# plasma, noise and blur): a 5120x2880 PNG, a 4096x4096 WebP, a 6000x4000
# JPEG, an 8000x6000 TIFF, and 12-megapixel HEIC, AVIF and JPEG XL.
# Then hostile files (a PNG declaring 30000x30000, an AVIF declaring an
# absurd size, a JPEG XL bomb, a truncated HEIC, a HEIC grid on a huge
# canvas) are each run once: time, memory and the exit status (1: refused).
#
# Last, big pictures, ours alone, each against the target it is held to:
# a 62-megapixel LZW TIFF written as one strip against the same picture in
# ordinary strips (fitted; target: at most 1.2 times the striped one's
# memory), "Original Size" (--size-mode 1, prepared as the show prepares
# it, --apart) of an 88-megapixel PNG and a 64-megapixel JPEG (target:
# under 100 MB), and a 42-megapixel 16-bit interlaced PNG fitted (target:
# under 150 MB).
#
#   bash bench/decode_bench.sh [TOVRIN_RENDER] [RUNS] [--big-only]
#       (default build/tools/render/tovrin-render, 5 runs)
# TOVRIN_PICTURES=DIR keeps the made pictures in DIR between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
render=$(readlink -f "${1:-build/tools/render/tovrin-render}")
runs=${2:-5}
big_only=0
[ "${3:-}" = --big-only ] && big_only=1
[ -x "$render" ] || { echo "build tovrin-render first" >&2; exit 2; }
for tool in vipsthumbnail vips convert heif-enc avifenc cjxl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

. tests/harness/harness.sh
harness_begin decode-bench
pictures=${TOVRIN_PICTURES:-$tmp/pictures}
mkdir -p "$pictures"
export QT_QPA_PLATFORM=offscreen

# One photo-like picture: smooth shapes with fine grain.
photo() {  # photo W H OUT
  [ -s "$3" ] && return 0
  convert -seed 7 -size 1600x1200 plasma:fractal -blur 0x2 -resize "$1x$2!" \
    -attenuate 0.4 +noise Gaussian -depth 8 "$3"
}
make_pictures() {
  photo 5120 2880 "$pictures/photo-5120x2880.png"
  photo 4096 4096 "$pictures/src-4096.png"
  [ -s "$pictures/photo-4096x4096.webp" ] ||
    convert "$pictures/src-4096.png" -quality 90 "$pictures/photo-4096x4096.webp"
  photo 6000 4000 "$pictures/src-6000.png"
  [ -s "$pictures/photo-6000x4000.jpg" ] ||
    convert "$pictures/src-6000.png" -quality 90 "$pictures/photo-6000x4000.jpg"
  photo 8000 6000 "$pictures/src-8000.png"
  [ -s "$pictures/photo-8000x6000.tif" ] ||
    convert "$pictures/src-8000.png" -compress LZW "$pictures/photo-8000x6000.tif"
  photo 4000 3000 "$pictures/src-4000.png"
  [ -s "$pictures/photo-4000x3000.heic" ] ||
    heif-enc -q 80 "$pictures/src-4000.png" -o "$pictures/photo-4000x3000.heic" >/dev/null
  [ -s "$pictures/photo-4000x3000.avif" ] ||
    avifenc -s 8 -j 2 "$pictures/src-4000.png" "$pictures/photo-4000x3000.avif" >/dev/null
  [ -s "$pictures/photo-4000x3000.jxl" ] ||
    cjxl -e 4 "$pictures/src-4000.png" "$pictures/photo-4000x3000.jxl" 2>/dev/null
}

# measure OUTFILE COMMAND...: appends "seconds kilobytes status" to OUTFILE.
measure() {
  local out=$1
  shift
  local status=0
  /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || status=$?
  echo "$(tail -n 1 "$tmp/time") $status" >>"$out"
}
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }  # column_median FILE COLUMN

big_pictures() {
  photo 9600 6464 "$pictures/src-9600x6464.png"
  [ -s "$pictures/big-9600x6464-strips.tif" ] ||
    convert "$pictures/src-9600x6464.png" -compress LZW "$pictures/big-9600x6464-strips.tif"
  [ -s "$pictures/big-9600x6464-one-strip.tif" ] ||
    convert "$pictures/src-9600x6464.png" -compress LZW -define tiff:rows-per-strip=6464 \
      "$pictures/big-9600x6464-one-strip.tif"
  # Too large for ImageMagick's default resources here: the 62-megapixel
  # photo mirrored out to 88.
  [ -s "$pictures/big-11000x8000.png" ] ||
    vips embed "$pictures/src-9600x6464.png" "$pictures/big-11000x8000.png" 700 768 11000 8000 \
      --extend mirror
  photo 8000 8000 "$pictures/src-8000x8000.png"
  [ -s "$pictures/big-8000x8000.jpg" ] ||
    convert "$pictures/src-8000x8000.png" -quality 90 "$pictures/big-8000x8000.jpg"
  photo 7920 5300 "$pictures/src-7920x5300.png"
  [ -s "$pictures/big-7920x5300-interlaced16.png" ] ||
    convert "$pictures/src-7920x5300.png" -depth 16 -interlace PNG \
      "PNG48:$pictures/big-7920x5300-interlaced16.png"
}

# big NAME PICTURE TARGET_MB PREPARE_OPTIONS...: the median of RUNS runs;
# TARGET_MB 0 prints no target. Sets big_mb to the median memory.
big() {
  local name=$1 picture=$2 target=$3
  shift 3
  rm -f "$tmp/big"
  "$render" prepare --client 1920x1080 "$@" --in "$picture" --out "$tmp/big.ppm" >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    measure "$tmp/big" "$render" prepare --client 1920x1080 "$@" --in "$picture" --out "$tmp/big.ppm"
  done
  local t m status
  t=$(column_median "$tmp/big" 1) m=$(column_median "$tmp/big" 2)
  status=$(awk '$3 != 0 { s = $3 } END { print s + 0 }' "$tmp/big")
  big_mb=$(awk -v m="$m" 'BEGIN { printf "%.1f", m / 1024 }')
  awk -v n="$name" -v t="$t" -v m="$big_mb" -v s="$status" -v g="$target" 'BEGIN {
    verdict = g == 0 ? "" : (s != 0 ? "refused" : (m < g ? "met" : "MISSED"))
    printf "%-34s %8.2f %9.1f %7d %9s %8s\n", n, t, m, s, g == 0 ? "-" : "< " g, verdict }'
}

run_big() {
  big_pictures
  echo
  printf '%-34s %8s %9s %7s %9s %8s\n' "big picture (1920x1080)" seconds MB status "target" ""
  big "TIFF 62 MP LZW, strips" "$pictures/big-9600x6464-strips.tif" 0
  local striped=$big_mb
  big "TIFF 62 MP LZW, one strip" "$pictures/big-9600x6464-one-strip.tif" 0
  awk -v a="$big_mb" -v b="$striped" 'BEGIN {
    printf "%-34s %18.2f %17s %8s\n", "  one strip / strips (memory)", a / b, "<= 1.20",
      a / b <= 1.2 ? "met" : "MISSED" }'
  big "PNG 88 MP, Original Size" "$pictures/big-11000x8000.png" 100 --size-mode 1 --apart
  big "JPEG 64 MP, Original Size" "$pictures/big-8000x8000.jpg" 100 --size-mode 1 --apart
  big "PNG 42 MP 16-bit interlaced" "$pictures/big-7920x5300-interlaced16.png" 150
}

if [ "$big_only" = 1 ]; then
  run_big
  exit 0
fi

make_pictures
printf '%-26s %10s %10s %7s %10s %10s %7s\n' picture "ours s" "vips s" ratio "ours MB" \
  "vips MB" ratio
for picture in "$pictures"/photo-*; do
  name=$(basename "$picture")
  rm -f "$tmp/ours" "$tmp/vips"
  # One warm-up each (page cache, libraries), not counted.
  "$render" prepare --client 1920x1080 --in "$picture" --out "$tmp/ours.ppm" >/dev/null
  vipsthumbnail "$picture" -s 1920x1080 -o "$tmp/vips.ppm" >/dev/null
  for _ in $(seq "$runs"); do
    measure "$tmp/ours" "$render" prepare --client 1920x1080 --in "$picture" --out "$tmp/ours.ppm"
    measure "$tmp/vips" vipsthumbnail "$picture" -s 1920x1080 -o "$tmp/vips.ppm"
  done
  if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$tmp/ours" "$tmp/vips"; then
    echo "$name: a run failed" >&2
    cat "$tmp/err" >&2
  fi
  ot=$(column_median "$tmp/ours" 1) vt=$(column_median "$tmp/vips" 1)
  om=$(column_median "$tmp/ours" 2) vm=$(column_median "$tmp/vips" 2)
  awk -v n="$name" -v ot="$ot" -v vt="$vt" -v om="$om" -v vm="$vm" 'BEGIN {
    printf "%-26s %10.2f %10.2f %7.2f %10.1f %10.1f %7.2f\n", n, ot, vt, ot / vt,
      om / 1024, vm / 1024, om / vm }'
done

# ---- hostile files --------------------------------------------------------------
bad=$tmp/bad
mkdir -p "$bad"
python3 - "$bad" <<'EOF'
import struct, sys, zlib
d = sys.argv[1]
def chunk(t, b):
    return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b))
rows = zlib.compress(b"\0" * (30001 * 4))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 30000, 30000, 8, 0, 0, 0, 0))
open(d + "/giant.png", "wb").write(png + chunk(b"IDAT", rows) + chunk(b"IEND", b""))
EOF
convert -seed 7 -size 64x48 plasma:fractal "$bad/small.png"
avifenc -s 8 "$bad/small.png" "$bad/small.avif" >/dev/null
python3 - "$bad" <<'EOF'
import sys
d = sys.argv[1]
b = bytearray(open(d + "/small.avif", "rb").read())
i = b.index(b"ispe")
b[i + 8:i + 16] = b"\x7f\xff\xff\xff\x7f\xff\xff\xff"
open(d + "/absurd.avif", "wb").write(b)
EOF
head -c 20000 "$pictures/photo-4000x3000.heic" >"$bad/truncated.heic"
# A fuzzer's find: a 547-byte HEIC whose grid names a 62717x2048 canvas.
cp transition/control/testdata/heif-grid-canvas.heic "$bad/grid-canvas.heic"
# A JPEG XL bomb: a uniform 9000x9000 picture is a few hundred bytes.
[ -s "$pictures/bomb.jxl" ] || {
  { printf 'P5\n9000 9000\n255\n'; head -c 81000000 /dev/zero; } >"$tmp/bomb.pgm"
  cjxl -e 1 -d 0 "$tmp/bomb.pgm" "$pictures/bomb.jxl" 2>/dev/null
  rm -f "$tmp/bomb.pgm"
}
cp "$pictures/bomb.jxl" "$bad/bomb.jxl"
echo
printf '%-26s %10s %10s %7s %8s\n' "hostile file" bytes seconds MB status
for file in "$bad"/giant.png "$bad"/absurd.avif "$bad"/truncated.heic "$bad"/grid-canvas.heic "$bad"/bomb.jxl; do
  rm -f "$tmp/one"
  measure "$tmp/one" "$render" prepare --client 1920x1080 --in "$file" --out "$tmp/bad.ppm"
  read -r t m s <"$tmp/one"
  awk -v n="$(basename "$file")" -v b="$(stat -c %s "$file")" -v t="$t" -v m="$m" -v s="$s" \
    'BEGIN { printf "%-26s %10d %10.2f %7.1f %8d\n", n, b, t, m / 1024, s }'
done

run_big
