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

[ "$failed" -eq 0 ] && echo "prepare: all checks passed"
exit "$failed"
