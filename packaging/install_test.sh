#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs what was installed:
#   install_test.sh BUILD_DIR           cmake --install into a prefix
#   install_test.sh BUILD_DIR --deb     cpack -G DEB, then the package's
#                                       contents and declared dependencies
# Either way the installed programs must run from where they were put: the
# installed tovrin-pack builds a saver from the installed player, which shows
# its picture under a private Xvfb and ends cleanly on SIGTERM.
set -euo pipefail

build=$(readlink -f "${1:?usage: install_test.sh BUILD_DIR [--deb]}")
mode=${2:-prefix}
source "$(dirname "$0")/../tests/x11/private_display.sh"
tmp=$(mktemp -d /tmp/tovrin-install.XXXXXX)
xvfb=""
saver_pid=""
cleanup() {
  [ -n "$saver_pid" ] && kill -KILL "$saver_pid" 2>/dev/null || true
  stop_private_display
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}

if [ "$mode" = --deb ]; then
  command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is missing"; exit 77; }
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
  deb=$(ls "$tmp"/cpack/*.deb)
  pass "cpack -G DEB made $(basename "$deb")"
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libqt6widgets6 libqt6gui6 libc6 qt6-image-formats-plugins mpg123; do
    echo "$depends" | grep -q "$needed" && pass "depends on $needed" || fail "no dependency on $needed: $depends"
  done
  # Every dependency is satisfiable on this Debian 12 system.
  if command -v apt-get >/dev/null && [ "$(id -u)" -eq 0 ]; then
    apt-get install -s -o Debug::NoLocking=1 "$deb" >"$tmp/apt.log" 2>&1 &&
      grep -q '^Inst tovrin' "$tmp/apt.log" && pass "apt accepts the package" ||
      { cat "$tmp/apt.log"; fail "apt would not install the package"; }
  fi
  # lintian, when installed: no error (warnings are listed, not failed).
  if command -v lintian >/dev/null; then
    lintian --no-cfg "$deb" >"$tmp/lintian.log" 2>&1 || true
    grep -E '^[EW]: ' "$tmp/lintian.log" || true
    if grep -q '^E: ' "$tmp/lintian.log"; then fail "lintian reports errors"; else
      pass "lintian reports no error"; fi
  fi
  dpkg-deb -x "$deb" "$tmp/root"
  prefix="$tmp/root/usr"
  latest=$(zcat "$prefix/share/doc/tovrin/changelog.gz" | head -n 1)
  [[ "$latest" == "tovrin ($(dpkg-deb -f "$deb" Version)) "* ]] &&
    pass "the changelog's latest entry is the package's version" ||
    fail "the changelog begins '$latest', the package is $(dpkg-deb -f "$deb" Version)"
else
  cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
  prefix="$tmp/prefix"
  pass "cmake --install into a temporary prefix"
fi

for file in bin/tovrin bin/tovrin-pack bin/tovrin-render bin/tovrin-sample-saver \
  share/xscreensaver/config/tovrin.xml share/xscreensaver/config/tovrin-sample-saver.xml \
  share/applications/tovrin.desktop share/applications/screensavers/tovrin-sample-saver.desktop \
  share/applications/screensavers/tovrin.desktop libexec/xscreensaver/tovrin \
  share/metainfo/io.github.tovrin.tovrin.metainfo.xml share/doc/tovrin/copyright \
  share/doc/tovrin/changelog.gz libexec/xscreensaver/tovrin-sample-saver \
  share/man/man1/tovrin.1.gz share/man/man1/tovrin-pack.1.gz share/man/man1/tovrin-render.1.gz \
  share/man/man1/tovrin-sample-saver.1.gz; do
  [ -e "$prefix/$file" ] && pass "installed $file" || fail "missing $file"
done
# MATE's screen saver runs the sample saver through its link among the
# display modes; the link leads to the installed saver.
[ "$(readlink -f "$prefix/libexec/xscreensaver/tovrin-sample-saver")" = \
  "$(readlink -f "$prefix/bin/tovrin-sample-saver")" ] &&
  pass "libexec/xscreensaver/tovrin-sample-saver leads to bin/tovrin-sample-saver" ||
  fail "the display-mode link leads to $(readlink "$prefix/libexec/xscreensaver/tovrin-sample-saver")"
[ "$(readlink -f "$prefix/libexec/xscreensaver/tovrin")" = "$(readlink -f "$prefix/bin/tovrin")" ] &&
  pass "libexec/xscreensaver/tovrin leads to bin/tovrin" ||
  fail "the display-mode link leads to $(readlink "$prefix/libexec/xscreensaver/tovrin")"

# The desktop entries and the metainfo pass their validators.
if command -v desktop-file-validate >/dev/null; then
  for entry in "$prefix"/share/applications/tovrin.desktop \
    "$prefix"/share/applications/screensavers/tovrin-sample-saver.desktop \
    "$prefix"/share/applications/screensavers/tovrin.desktop; do
    out=$(desktop-file-validate "$entry" 2>&1) && ! grep -qE 'error:|warning:' <<<"$out" &&
      pass "desktop-file-validate ${entry#"$prefix/"}" || fail "desktop-file-validate: $out"
  done
fi
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$prefix"/share/metainfo/io.github.tovrin.tovrin.metainfo.xml 2>&1) &&
    pass "appstreamcli validate: the metainfo is valid" || fail "appstreamcli validate: $out"
  if [ "$mode" = --deb ]; then  # the tree as it will lie under /
    out=$(appstreamcli validate-tree --no-net "$tmp/root" 2>&1) &&
      pass "appstreamcli validate-tree: metainfo and desktop entry agree" || fail "validate-tree: $out"
  fi
fi
# The installed manual pages render, the sample saver's through its link.
if command -v man >/dev/null; then
  for page in tovrin tovrin-pack tovrin-render tovrin-sample-saver; do
    out=$(MANWIDTH=80 man -l --warnings "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null) &&
      [ -z "$out" ] && pass "man -l $page.1.gz" || fail "man -l $page.1.gz: $out"
  done
fi
if [ -e "$build/lib/tovrin/libmpegdll.so" ]; then
  [ -e "$prefix/$libdir/tovrin/libmpegdll.so" ] && pass "installed $libdir/tovrin/libmpegdll.so" ||
    fail "the decoder library is not in $libdir/tovrin"
  readelf -d "$prefix/bin/tovrin" | grep -q "RUNPATH.*\$ORIGIN/../$libdir/tovrin" &&
    pass "the player's run path leads to its library folder" || fail "no run path to $libdir/tovrin"
fi
python3 - "$prefix/share/xscreensaver/config/tovrin.xml" <<'EOF' && pass "tovrin.xml is a screensaver entry with --root" || fail "tovrin.xml"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "tovrin"
assert root.find("command").get("arg") == "--root"
EOF
grep -q '^Exec=tovrin$' "$prefix/share/applications/tovrin.desktop" &&
  pass "the desktop entry opens the personal saver's settings dialog" || fail "desktop entry"

"$prefix/bin/tovrin-render" list >"$tmp/styles" 2>&1 && [ "$(wc -l <"$tmp/styles")" -ge 150 ] &&
  pass "installed tovrin-render runs" || fail "installed tovrin-render"

"$prefix/bin/tovrin-pack" --list "$prefix/bin/tovrin-sample-saver" | grep -q '^member ' &&
  pass "the installed sample saver carries its pictures" || fail "sample saver without pictures"

# A saver made with the installed tools, run from its own folder.
command -v Xvfb >/dev/null && command -v convert >/dev/null || { echo "SKIP: no Xvfb"; exit 77; }
mkdir "$tmp/src"
convert -size 320x240 gradient:orange-purple "$tmp/src/p.png"
printf '[Set]\nImageInterval=1\nEffectSpeed2=1\n[Pictures]\np.png=1\n' >"$tmp/src/mine.ini"
(cd "$tmp/src" && "$prefix/bin/tovrin-pack" --player "$prefix/bin/tovrin" --settings mine.ini \
  --member p.png --out "$tmp/mine") >/dev/null && pass "installed tovrin-pack builds a saver" ||
  fail "installed tovrin-pack"

private_display "$tmp" 640x480
"$tmp/mine" /s >"$tmp/run.log" 2>&1 &
saver_pid=$!
shown=0
for _ in $(seq 50); do
  import -window root "$tmp/shot.png" 2>/dev/null || true
  mean=$(convert "$tmp/shot.png" -format '%[fx:mean]' info: 2>/dev/null || echo 0)
  if awk -v m="$mean" 'BEGIN { exit !(m > 0.1) }'; then shown=1; break; fi
  sleep 0.1
done
[ "$shown" -eq 1 ] && pass "the installed player shows the saver's picture" || fail "screen stayed dark"
kill -TERM "$saver_pid"
rc=0
wait "$saver_pid" || rc=$?
saver_pid=""
[ "$rc" -eq 0 ] && pass "SIGTERM ends it" || fail "ended with status $rc"
[ -z "$(find "$XDG_RUNTIME_DIR/Tovrin" -type f 2>/dev/null)" ] && pass "work folder empty" ||
  fail "files left in the work folder"

[ "$failures" -eq 0 ] && echo PASS || { echo "$failures failure(s)"; cat "$tmp/run.log"; exit 1; }
