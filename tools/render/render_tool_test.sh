#!/usr/bin/env bash
# Runs tovrin-render as a user would: its errors (status and one line of
# text) and the frames it writes, checked with ImageMagick.
set -u
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}

# expect_error NAME STATUS ARGS...: the tool exits with STATUS and prints
# exactly one line, prefixed with its name, to stderr.
expect_error() {
  local name=$1 want=$2; shift 2
  "$tool" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  local lines
  lines=$(wc -l <"$tmp/err")
  if [ "$got" -eq "$want" ] && [ "$lines" -eq 1 ] && grep -q '^tovrin-render: ' "$tmp/err"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name (status $got, want $want; stderr: $(head -c 300 "$tmp/err"))"
  fi
}

same_pixels() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }

convert -size 64x48 gradient:red-blue -depth 8 "$tmp/old.png"
convert -size 64x48 -seed 3 plasma:fractal -depth 8 "$tmp/new.png" 2>/dev/null ||
  convert -size 64x48 gradient:yellow-green -depth 8 "$tmp/new.png"
convert "$tmp/new.png" -quality 100 "$tmp/new.jpg"
convert -size 30x30 xc:white "$tmp/small.png"
printf 'not a picture' >"$tmp/garbage.png"

"$tool" >/dev/null 2>&1
check "no arguments: usage and status 2" [ $? -eq 2 ]
expect_error "unknown command" 2 render

# Help: the whole list on --help, one subcommand's usage after its name; both
# on standard output with status 0.
"$tool" --help >"$tmp/help" 2>/dev/null
check "--help: status 0" [ $? -eq 0 ]
for sub in frame sequence sheet list prepare; do
  check "--help lists $sub" grep -q "^usage: tovrin-render $sub" "$tmp/help"
  "$tool" "$sub" --help >"$tmp/subhelp" 2>/dev/null
  check "$sub --help: status 0" [ $? -eq 0 ]
  check "$sub --help: its usage only" [ "$(grep -c '^usage:' "$tmp/subhelp")" -eq 1 ] &&
    grep -q "^usage: tovrin-render $sub" "$tmp/subhelp"
done
check "--help names prepare's options" grep -q -- '--client WxH' "$tmp/help"
expect_error "frame output of an unknown format" 2 frame --style 1 --progress 5 \
  --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.gif"
expect_error "missing --out" 2 frame --style 1 --progress 50 --old "$tmp/old.png" --new "$tmp/new.png"
expect_error "progress above 100" 2 frame --style 1 --progress 101 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.png"
expect_error "style above 150" 2 frame --style 151 --progress 5 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.png"
expect_error "style not a number" 2 frame --style 1x --progress 5 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.png"
expect_error "step 0" 2 frame --style 1 --progress 5 --step 0 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.png"
expect_error "negative seed" 2 frame --style 1 --progress 5 --seed -4 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.png"
expect_error "unknown option" 2 frame --style 1 --progress 5 --colour red --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.png"
expect_error "option twice" 2 frame --style 1 --style 2 --progress 5 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.png"
expect_error "value missing" 2 frame --style 1 --progress
expect_error "missing file" 1 frame --style 1 --progress 5 --old "$tmp/nothing.png" --new "$tmp/new.png" --out "$tmp/f.png"
expect_error "not a picture" 1 frame --style 1 --progress 5 --old "$tmp/old.png" --new "$tmp/garbage.png" --out "$tmp/f.png"
expect_error "size mismatch" 1 frame --style 1 --progress 5 --old "$tmp/old.png" --new "$tmp/small.png" --out "$tmp/f.png"
expect_error "unwritable output" 1 frame --style 1 --progress 5 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/no/such/dir/f.png"
missing=$("$tool" list | awk '$2 == "missing" { print $1; exit }')
if [ -n "$missing" ]; then
  expect_error "unavailable style" 1 frame --style "$missing" --progress 5 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/f.png"
fi

# Frames: P = 100 is the new picture, P = 0 the old one (JPEG input too).
"$tool" frame --style 5 --progress 100 --old "$tmp/old.png" --new "$tmp/new.jpg" --out "$tmp/p100.png"
convert "$tmp/new.jpg" "$tmp/new-decoded.png"
check "P = 100 shows the new picture" same_pixels "$tmp/p100.png" "$tmp/new-decoded.png"
"$tool" frame --style 5 --progress 0 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/p0.png"
check "P = 0 shows the old picture" same_pixels "$tmp/p0.png" "$tmp/old.png"
# Reveal from left at P = 50 on 64 columns: columns 0..31 new, 32..63 old.
"$tool" frame --style 5 --progress 50 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/p50.png"
convert "$tmp/p50.png" -crop 32x48+0+0 +repage "$tmp/p50-left.png"
convert "$tmp/new.png" -crop 32x48+0+0 +repage "$tmp/new-left.png"
convert "$tmp/p50.png" -crop 32x48+32+0 +repage "$tmp/p50-right.png"
convert "$tmp/old.png" -crop 32x48+32+0 +repage "$tmp/old-right.png"
check "reveal at 50: left half new" same_pixels "$tmp/p50-left.png" "$tmp/new-left.png"
check "reveal at 50: right half old" same_pixels "$tmp/p50-right.png" "$tmp/old-right.png"

# A sequence shows Step, 2·Step, ..., 100 and ends on the new picture.
"$tool" sequence --style 3 --step 30 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/seq"
check "sequence frame names" [ "$(ls "$tmp/seq" | tr '\n' ' ')" = "001-p030.png 002-p060.png 003-p090.png 004-p100.png " ]
check "sequence ends on the new picture" same_pixels "$tmp/seq/004-p100.png" "$tmp/new.png"
"$tool" sequence --style 0 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/seq0"
check "style 0 completes in one frame" [ "$(ls "$tmp/seq0")" = "001-p100.png" ]

# The contact sheet holds every available style.
"$tool" sheet --progress 40 --out "$tmp/sheet.png" >/dev/null
check "sheet written" [ "$(identify -format '%m' "$tmp/sheet.png" 2>/dev/null)" = "PNG" ]
"$tool" frame --style 5 --progress 50 --old "$tmp/old.png" --new "$tmp/new.png" --out "$tmp/p50.bmp"
check "frame as BMP" [ "$(identify -format '%m' "$tmp/p50.bmp" 2>/dev/null | cut -c1-3)" = "BMP" ]
check "frame as BMP: the PNG's pixels" same_pixels "$tmp/p50.png" "$tmp/p50.bmp"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
