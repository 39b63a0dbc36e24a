#!/usr/bin/env bash
# tovrin-render prepare as a user runs it: the prepared sizes and placement
# of a few known cases, and its errors (status and one line of text).
set -u
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
size() { identify -format '%wx%h' "$1" 2>/dev/null; }
pixel() { convert "$1" -format "%[pixel:p{$2}]" info: 2>/dev/null; }

convert -size 1600x900 xc:red "$tmp/wide.jpg"
convert -size 700x500 xc:blue "$tmp/first.png"
convert -size 500x400 xc:red "$tmp/second.png"
printf 'not a picture' >"$tmp/broken.png"

"$tool" prepare --client 800x600 --in "$tmp/wide.jpg" --out "$tmp/a.png" || fail "mode 0 exit"
[ "$(size "$tmp/a.png")" = 800x450 ] || fail "mode 0 size $(size "$tmp/a.png")"
"$tool" prepare --client 800x600 --size-mode 1 --in "$tmp/wide.jpg" --out "$tmp/b.png" || fail "mode 1 exit"
[ "$(size "$tmp/b.png")" = 800x600 ] || fail "mode 1 size $(size "$tmp/b.png")"

# 500x400 after 700x500: 703x503, the picture at (102, 52) on the colour.
"$tool" prepare --client 1024x768 --color 0x00FF00 --previous "$tmp/first.png" \
  --in "$tmp/second.png" --out "$tmp/c.png" || fail "pad exit"
[ "$(size "$tmp/c.png")" = 703x503 ] || fail "pad size $(size "$tmp/c.png")"
[ "$(pixel "$tmp/c.png" 102,52)" = "srgb(255,0,0)" ] || fail "pad picture at 102,52"
[ "$(pixel "$tmp/c.png" 101,52)" = "srgb(0,255,0)" ] || fail "pad colour at 101,52"

# The same seed places the picture at the same spot.
"$tool" prepare --client 900x700 --random-placement --seed 5 --in "$tmp/second.png" --out "$tmp/r1.png" &&
  "$tool" prepare --client 900x700 --random-placement --seed 5 --in "$tmp/second.png" --out "$tmp/r2.png" ||
  fail "random placement exit"
[ "$(compare -metric AE "$tmp/r1.png" "$tmp/r2.png" null: 2>&1)" = 0 ] || fail "seeded placement differs"

expect_error() {  # NAME STATUS ARGS...
  local name=$1 want=$2; shift 2
  "$tool" prepare "$@" >/dev/null 2>"$tmp/err"
  local got=$?
  [ "$got" -eq "$want" ] && [ "$(grep -c '^tovrin-render: ' "$tmp/err")" -eq 1 ] ||
    fail "$name (status $got, want $want: $(cat "$tmp/err"))"
}
expect_error "broken picture" 1 --client 800x600 --in "$tmp/broken.png" --out "$tmp/x.png"
expect_error "missing picture" 1 --client 800x600 --in "$tmp/none.png" --out "$tmp/x.png"
expect_error "bad client" 2 --client 800 --in "$tmp/wide.jpg" --out "$tmp/x.png"
expect_error "bad size mode" 2 --client 8x8 --size-mode 3 --in "$tmp/wide.jpg" --out "$tmp/x.png"
expect_error "caption without position" 2 --client 8x8 --caption hi --in "$tmp/wide.jpg" --out "$tmp/x.png"
expect_error "unknown output format" 2 --client 8x8 --in "$tmp/wide.jpg" --out "$tmp/x.gif"
expect_error "output without extension" 2 --client 8x8 --in "$tmp/wide.jpg" --out "$tmp/x"

# The output's extension names its format; the pixels are the same.
for ext in bmp ppm jpg jpeg PNG; do
  "$tool" prepare --client 800x600 --in "$tmp/wide.jpg" --out "$tmp/f.$ext" || fail "$ext exit"
done
[[ "$(identify -format %m "$tmp/f.bmp")" == BMP* ]] || fail "bmp format"
[ "$(identify -format '%m' "$tmp/f.ppm")" = PPM ] || fail "ppm format"
[ "$(identify -format '%m' "$tmp/f.jpg")" = JPEG ] || fail "jpg format"
[ "$(identify -format '%m' "$tmp/f.jpeg")" = JPEG ] || fail "jpeg format"
[ "$(identify -format '%m' "$tmp/f.PNG")" = PNG ] || fail "PNG format"
[ "$(compare -metric AE "$tmp/a.png" "$tmp/f.bmp" null: 2>&1)" = 0 ] || fail "bmp pixels"
[ "$(compare -metric AE "$tmp/a.png" "$tmp/f.ppm" null: 2>&1)" = 0 ] || fail "ppm pixels"

# A photo whose EXIF says "turn a quarter clockwise" (orientation 6): stored
# 900 wide and 1600 high, red on top and blue below, it shows 1600 x 900
# with blue on the left, and is fitted upright.
convert -size 900x800 xc:red -size 900x800 xc:blue -append "$tmp/stored.jpg"
{
  head -c 2 "$tmp/stored.jpg"
  printf '\xff\xe1\x00\x22Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0'
  tail -c +3 "$tmp/stored.jpg"
} >"$tmp/turned.jpg"
"$tool" prepare --client 800x600 --in "$tmp/turned.jpg" --out "$tmp/t.png" || fail "exif exit"
[ "$(size "$tmp/t.png")" = 800x450 ] || fail "exif size $(size "$tmp/t.png")"
case "$(pixel "$tmp/t.png" 100,225)" in srgb\(0,0,25[0-5]\) | srgb\(0,0,24[0-9]\)) ;; *) fail "exif: blue not on the left" ;; esac
case "$(pixel "$tmp/t.png" 700,225)" in srgb\(25[0-5],0,0\) | srgb\(24[0-9],0,0\)) ;; *) fail "exif: red not on the right" ;; esac

# --apart prepares as the show's preparing thread does, which in Original
# Size decodes only the part that is seen: the same picture as the
# control's own loading, for a picture longer on both sides, on one (the
# shorter centred), and turned by its EXIF orientation.
convert -seed 3 -size 1300x700 plasma:fractal +noise Gaussian "$tmp/big.png"
convert "$tmp/big.png" -quality 90 "$tmp/big.jpg"
convert "$tmp/big.png" -crop 500x700+0+0 +repage "$tmp/tall.png"
{
  head -c 2 "$tmp/big.jpg"
  printf '\xff\xe1\x00\x22Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0'
  tail -c +3 "$tmp/big.jpg"
} >"$tmp/big-turned.jpg"
for f in big.png big.jpg tall.png big-turned.jpg; do
  "$tool" prepare --client 800x600 --size-mode 1 --in "$tmp/$f" --out "$tmp/o1.png" &&
    "$tool" prepare --client 800x600 --size-mode 1 --apart --in "$tmp/$f" --out "$tmp/o2.png" ||
    fail "apart $f exit"
  [ "$(compare -metric AE "$tmp/o1.png" "$tmp/o2.png" null: 2>&1)" = 0 ] || fail "apart $f differs"
done

# The file's signature picks the decoder, not its name: pictures of other
# formats named .jpg are prepared; bytes of no known format are refused
# with one line, whatever they are named.
convert -size 1600x1000 xc:red "$tmp/src.png"
cp "$tmp/src.png" "$tmp/png-named.jpg"
convert "$tmp/src.png" "$tmp/webp-named.webp" && cp "$tmp/webp-named.webp" "$tmp/webp-named.jpg"
heif-enc -q 60 "$tmp/src.png" -o "$tmp/heic.heic" >/dev/null 2>&1 && cp "$tmp/heic.heic" "$tmp/heic-named.jpg"
avifenc "$tmp/src.png" "$tmp/avif.avif" >/dev/null 2>&1 && cp "$tmp/avif.avif" "$tmp/avif-named.jpg"
cjxl "$tmp/src.png" "$tmp/jxl.jxl" >/dev/null 2>&1 && cp "$tmp/jxl.jxl" "$tmp/jxl-named.jpg"
for kind in png webp heic avif jxl; do
  "$tool" prepare --client 800x600 --in "$tmp/$kind-named.jpg" --out "$tmp/n-$kind.png" ||
    fail "$kind named .jpg refused"
  [ "$(size "$tmp/n-$kind.png")" = 800x500 ] || fail "$kind named .jpg size $(size "$tmp/n-$kind.png")"
done
{ printf 'noise:'; head -c 3000 /dev/urandom; } >"$tmp/noise.jpg"
cp "$tmp/noise.jpg" "$tmp/noise.heic"
expect_error "unknown signature named .jpg" 1 --client 800x600 --in "$tmp/noise.jpg" --out "$tmp/x.png"
expect_error "unknown signature named .heic" 1 --client 800x600 --in "$tmp/noise.heic" --out "$tmp/x.png"
# A JPEG header on PNG data: the JPEG decoder refuses it.
{ printf '\xff\xd8\xff\xe0'; tail -c +5 "$tmp/src.png"; } >"$tmp/liar.png"
expect_error "lying signature" 1 --client 800x600 --in "$tmp/liar.png" --out "$tmp/x.png"

"$tool" prepare --help >"$tmp/help" || fail "prepare --help status"
grep -q -- '--client WxH' "$tmp/help" || fail "prepare --help text"

[ "$failed" -eq 0 ] && echo "prepare: all checks passed"
exit "$failed"
