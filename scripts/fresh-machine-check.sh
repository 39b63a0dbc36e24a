#!/usr/bin/env bash
# Proves the README's two commands on a fresh Debian 12 system: a minimal
# debootstrap tree with only git added, a clean clone of the current commit,
# then, inside the tree with chroot and no display, first the run command
# (bash scripts/run.sh) and then the test command (bash scripts/test.sh).
# Run it before a change to the dependencies, the install steps or the
# packaging lands: packages installed by hand on a development machine hide
# a missing install step. Took about 85 minutes on a busy 2-core machine; not part of CI.
#
#   bash scripts/fresh-machine-check.sh [--tree DIR] [--new-base] [--only run|test]
#
# The pristine tree (DIR/base, default /var/tmp/tovrin-fresh) is made once
# and reused; every check runs in a new copy of it (DIR/run), which is left
# behind for a look, with each command's log in DIR/logs/. The archive is
# the one this machine's own apt sources name. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

top=/var/tmp/tovrin-fresh
new_base=0
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) top=${2:?--tree needs a folder}; shift 2 ;;
    --new-base) new_base=1; shift ;;
    --only) only=${2:?--only needs run or test}; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fresh-machine-check: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$only" in ""|run|test) ;; *) echo "fresh-machine-check: --only run|test" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine-check: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }

base=$top/base
run=$top/run
logs=$top/logs

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  mounted=()
}
on_exit() {
  local rc=$?
  unmount_all
  exit "$rc"
}
trap on_exit EXIT
trap 'echo "fresh-machine-check: interrupted" >&2; exit 130' INT TERM HUP

# The file systems every real machine has: the tests use all of them (the
# shared-memory tmpfs for Qt's and PulseAudio's buffers, sysfs for the
# device lists of the graphics and sound libraries).
required_mounts=(proc sys dev dev/pts dev/shm)
mount_into() {  # mount_into TREE: mounts them, or stops the check saying which failed
  local t=$1 m
  mount -t proc proc "$t/proc" && mounted+=("$t/proc")
  mount --bind /sys "$t/sys" && mount -o remount,bind,ro "$t/sys" && mounted+=("$t/sys")
  mount --bind /dev "$t/dev" && mounted+=("$t/dev")
  mount --bind /dev/pts "$t/dev/pts" && mounted+=("$t/dev/pts")
  mkdir -p "$t/dev/shm"
  mount -t tmpfs -o mode=1777 shm "$t/dev/shm" && mounted+=("$t/dev/shm")
  for m in "${required_mounts[@]}"; do
    mountpoint -q "$t/$m" || {
      echo "fresh-machine-check: /$m could not be mounted in $t; a real machine has it, and tests would fail later for want of it" >&2
      exit 1
    }
  done
}

in_tree() {  # in_tree TREE COMMAND: a root login shell's plain environment
  chroot "$1" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb bash -c "$2"
}

if [ "$new_base" -eq 1 ] || [ ! -f "$base/.tovrin-base-ready" ]; then
  archive=$(bash "$repo/scripts/debian-archive.sh") || { echo "fresh-machine-check: no bookworm archive in this machine's apt sources" >&2; exit 1; }
  command -v debootstrap >/dev/null || {
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  }
  rm -rf "$base"
  mkdir -p "$base"
  echo "== making a minimal Debian 12 tree from $archive"
  t0=$(date +%s)
  debootstrap --variant=minbase bookworm "$base" "$archive" >"$top/debootstrap.log" 2>&1 ||
    { echo "fresh-machine-check: debootstrap failed, see $top/debootstrap.log" >&2; exit 1; }
  # The same archives and name service as this machine, then git to clone.
  rm -f "$base/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$base/etc/apt/sources.list.d/" 2>/dev/null || true
  [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$base/etc/apt/"
  cp /etc/apt/sources.list.d/*.list "$base/etc/apt/sources.list.d/" 2>/dev/null || true
  cp /etc/resolv.conf "$base/etc/resolv.conf"
  mount_into "$base"
  in_tree "$base" 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null && apt-get clean'
  unmount_all
  touch "$base/.tovrin-base-ready"
  echo "   made in $(($(date +%s) - t0)) s"
fi

# The commit checked, fixed now: HEAD may move while the check runs.
commit=$(git -C "$repo" rev-parse HEAD)
echo "== a fresh copy of the tree, a clean clone of ${commit:0:7}"
[ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ] &&
  echo "   note: uncommitted changes are not part of the check"
rm -rf "$run"
cp -a "$base" "$run"
cp /etc/resolv.conf "$run/etc/resolv.conf"
git clone -q --no-local "$repo" "$run/root/tovrin"
git -C "$run/root/tovrin" checkout -q "$commit"
rm -rf "$logs"
mkdir -p "$logs"
mount_into "$run"

results=()
status=0
step() {  # step NAME COMMAND
  local name=$1 cmd=$2 t0 rc=0
  echo "== $name: $cmd (log: $logs/$name.log)"
  t0=$(date +%s)
  in_tree "$run" "cd /root/tovrin && $cmd" >"$logs/$name.log" 2>&1 </dev/null || rc=$?
  local secs=$(($(date +%s) - t0))
  if [ "$rc" -eq 0 ]; then
    results+=("$name: passed in $secs s ($cmd)")
  else
    results+=("$name: FAILED with status $rc after $secs s ($cmd)")
    status=1
    tail -n 30 "$logs/$name.log" | sed 's/^/   | /'
  fi
}
[ "$only" = "test" ] || step run "bash scripts/run.sh"
[ "$only" = "run" ] || step test "bash scripts/test.sh"
unmount_all

echo "== fresh Debian 12 tree, commit ${commit:0:7}"
for r in "${results[@]}"; do echo "   $r"; done
[ -d "$run/root/tovrin/build/screenshots" ] &&
  echo "   screenshots of the run command: $(ls "$run/root/tovrin/build/screenshots" | wc -l) in $run/root/tovrin/build/screenshots"
exit "$status"
