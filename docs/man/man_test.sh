#!/usr/bin/env bash
# The manual pages as the build compresses them for installing:
#
#   man_test.sh MAN_DIR TOVRIN TOVRIN_PACK TOVRIN_RENDER
#
# Each page renders with man(1) at 80 columns with no warning, under its own
# name. Each documents exactly the long options its program's --help shows
# (a page may add --help itself, which is run to prove it), and the page of
# tovrin-render every subcommand its --help lists.
set -euo pipefail

man_dir=${1:?usage: man_test.sh MAN_DIR TOVRIN TOVRIN_PACK TOVRIN_RENDER}
declare -A program=([tovrin]=${2:?} [tovrin-pack]=${3:?} [tovrin-render]=${4:?})
command -v man >/dev/null || { echo "SKIP: man is missing"; exit 77; }
tmp=$(mktemp -d /tmp/tovrin-man.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The long options named in a text, one a line, sorted.
long_options() { grep -o -- '--[a-z][a-z-]*[a-z]' | sort -u; }

for page in tovrin tovrin-pack tovrin-render; do
  file="$man_dir/$page.1.gz"
  [ -f "$file" ] || { fail "no $file"; continue; }
  status=0
  MANWIDTH=80 man -l --warnings "$file" >"$tmp/out" 2>"$tmp/err" || status=$?
  if [ "$status" -ne 0 ] || [ -s "$tmp/err" ]; then
    fail "$page(1): man ended with $status: $(cat "$tmp/err")"
  elif ! head -n 1 "$tmp/out" | grep -q "^${page^^}(1) "; then
    fail "$page(1) is headed '$(head -n 1 "$tmp/out")'"
  elif ! grep -q '^NAME' "$tmp/out" || ! grep -q "^ *$page  *- " "$tmp/out"; then
    fail "$page(1) has no NAME line for $page"
  else
    echo "ok: $page(1) renders without warnings ($(wc -l <"$tmp/out") lines)"
  fi

  # The options as the page's source writes them ("\-\-name").
  zcat "$file" | sed 's/\\-/-/g' | long_options >"$tmp/documented"
  "${program[$page]}" --help 2>&1 | long_options >"$tmp/shown" || true
  env -u DISPLAY "${program[$page]}" --help >/dev/null 2>&1 ||
    fail "$page --help does not end with status 0"
  missing=$(comm -13 "$tmp/documented" "$tmp/shown" | tr '\n' ' ')
  extra=$(comm -23 "$tmp/documented" "$tmp/shown" | grep -vx -- '--help' | tr '\n' ' ' || true)
  [ -z "$missing" ] && echo "ok: $page(1) documents every option of $page --help" ||
    fail "$page(1) leaves out $missing"
  [ -z "$extra" ] && echo "ok: $page(1) names no option $page lacks" ||
    fail "$page(1) names options $page --help does not show: $extra"
done

# Every subcommand of tovrin-render has its entry.
for sub in $("${program[tovrin-render]}" --help | sed -n 's/^usage: tovrin-render \([a-z]*\).*/\1/p'); do
  zcat "$man_dir/tovrin-render.1.gz" | grep -qx "\.B $sub" &&
    echo "ok: tovrin-render(1) describes $sub" || fail "tovrin-render(1) has no entry for $sub"
done

[ "$failures" -eq 0 ] && echo PASS || { echo "$failures failure(s)"; exit 1; }
