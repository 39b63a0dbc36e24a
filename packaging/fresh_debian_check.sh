#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 system (a minimal
# debootstrap tree) and runs it there: the dependencies the package declares
# must be enough. Needs root, debootstrap, Xvfb and the Debian archive; takes
# a few minutes, most of it downloading. Not part of the test suite.
#
#   fresh_debian_check.sh PACKAGE.deb [TREE]
set -euo pipefail

deb=$(readlink -f "${1:?usage: fresh_debian_check.sh PACKAGE.deb [TREE]}")
tree=${2:-/tmp/tovrin-fresh-debian}
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 1; }
command -v debootstrap >/dev/null || { echo "needs debootstrap (apt-get install debootstrap)"; exit 1; }

if [ ! -x "$tree/bin/sh" ]; then
  # The archive this machine's own apt sources name.
  archive=$(bash "$(dirname "$0")/../scripts/debian-archive.sh") ||
    { echo "no bookworm archive in this machine's apt sources"; exit 1; }
  debootstrap --variant=minbase bookworm "$tree" "$archive"
fi
cp /etc/resolv.conf "$tree/etc/"
cp "$deb" "$tree/root/"
chroot "$tree" /bin/sh -c "apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /root/$(basename "$deb")" >/dev/null
echo "ok: installed into a fresh Debian 12 tree"

xvfb=""
saver=""
cleanup() {
  [ -n "$saver" ] && kill -KILL "$saver" 2>/dev/null || true
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  umount "$tree/tmp/.X11-unix" 2>/dev/null || true
  umount "$tree/proc" 2>/dev/null || true
}
trap cleanup EXIT
# The payload is read through /proc/self/exe; the X socket is the host's.
mount -t proc proc "$tree/proc"
mkdir -p "$tree/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$tree/tmp/.X11-unix"
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
display=":$(cat "$display_file")"
rm -f "$display_file"

chroot "$tree" tovrin-render list >/dev/null && echo "ok: tovrin-render runs"
chroot "$tree" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY="$display" \
  XDG_RUNTIME_DIR=/tmp/rt DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  /bin/sh -c 'rm -rf /tmp/rt; mkdir -m 0700 /tmp/rt; exec tovrin-sample-saver /s' &
saver=$!
sleep 4
shot=$(mktemp --suffix=.png)
DISPLAY=$display import -window root "$shot"
mean=$(convert "$shot" -format '%[fx:mean]' info:)
rm -f "$shot"
kill -TERM "$saver"
rc=0
wait "$saver" || rc=$?
saver=""
left=$(find "$tree/tmp/rt/Tovrin" -type f | wc -l)
echo "sample saver: screen mean brightness $mean, exit status $rc after SIGTERM, $left files left"
awk -v m="$mean" 'BEGIN { exit !(m > 0.1) }' && [ "$rc" -eq 0 ] && [ "$left" -eq 0 ] && echo PASS
