# shellcheck shell=bash
# Sourced by the tests of tests/stuck/ and by bench/stuck_bench.sh, after
# tests/harness/harness.sh: the user's own saver, installed, with its folders
# on a share that stops answering (tests/fuse/hangfs.c) or on folders that
# vanish, and the measures of how it ends.
#
#   stuck_begin NAME BUILD_DIR HANGFS SAMPLE
#                       scratch folder, the program installed from BUILD_DIR
#                       into it ($tovrin), a private home and display; skips
#                       when /dev/fuse is missing
#   share_mount SOURCE MOUNTPOINT
#                       SOURCE served by hangfs at MOUNTPOINT; skips the test
#                       when mounting is not permitted here
#   hang / unhang / set_latency MS
#                       every call on the share waits / answers again / is
#                       delayed by MS
#   share_unmount       the flag removed first, so that nothing waits, then
#                       unmounted (lazily as a last resort); runs at exit too
#   personal_settings PICTURES MUSIC [SET LINE...]
#                       the user's own tovrin.ini
#   key_ends PID        presses a key; sets window_ms and exit_ms
#   run_folder PID      the run folder of the program PID
#   lock_free           the single-instance lock is not held

stuck_begin() {
  local name=$1
  build=$(readlink -f "$2")
  hangfs=$(readlink -f "$3")
  sample=$(readlink -f "$4")
  need Xvfb xdotool import fusermount3 flock
  [ -x "$hangfs" ] || skip "no hangfs at $3 (libfuse3 missing at build time?)"
  [ -c /dev/fuse ] || skip "/dev/fuse is missing: no FUSE here"
  harness_begin "$name"
  at_exit share_unmount
  cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
  tovrin="$tmp/prefix/bin/tovrin"
  [ -x "$tovrin" ] || { echo "FAIL: no installed tovrin"; exit 1; }
  # A sanitizer build does the same work several times slower and checks
  # the whole heap for leaks at exit: its bounds of time and CPU are three
  # times as wide ($slack).
  # Decoding, most of what a round of pictures costs, runs up to ten times
  # slower there: its CPU bound ($cpu_slack % of a core) still tells a show
  # that backs off from one that spins (78 % before it backed off).
  slack=1 cpu_slack=1
  if grep -qE '^TOVRIN_SANITIZE:STRING=.' "$build/CMakeCache.txt" 2>/dev/null; then
    slack=3 cpu_slack=10
  fi
  private_env "$tmp/home"
  start_display 640x480
  # Flat 640x480 pictures in the colours of SOLID, solid0.jpg .. solid3.jpg.
  "$sample" --out "$tmp/gen" --solid --count 4 --size 640x480 --format jpg >/dev/null
  solid="$tmp/gen/sample"
}

# ---- the share

share_flag=""
share_latency=""
share_pid=""
share_mnt=""

mounted() { awk -v m="$1" '$5 == m { found = 1 } END { exit !found }' /proc/self/mountinfo; }

share_mount() {
  local source=$1
  share_mnt=$2
  share_flag=$tmp/share.hang
  share_latency=$tmp/share.latency
  rm -f "$share_flag" "$share_latency"
  mkdir -p "$share_mnt"
  "$hangfs" "$source" "$share_mnt" "$share_flag" "$share_latency" >"$tmp/hangfs.log" 2>&1 &
  share_pid=$!
  wait_for -t 10 share_up || true
  if ! mounted "$share_mnt"; then
    local why
    why=$(cat "$tmp/hangfs.log")
    share_unmount
    if grep -qiE 'permission denied|not permitted|only allowed if|device not found' <<<"$why"; then
      skip "cannot mount a FUSE file system here: $why"
    fi
    echo "FAIL: hangfs did not mount $source: $why"
    exit 1
  fi
}
share_up() {
  mounted "$share_mnt" && return 0
  alive "$share_pid" || return 0  # ended: the caller reads why
  return 1
}

hang() { : >"$share_flag"; }
unhang() { [ -z "$share_flag" ] || rm -f "$share_flag"; }
set_latency() { echo "$1" >"$share_latency"; }

# Safe to call at any time, and more than once: nothing waits on the share
# once the flag is gone, so a busy mount only means open files, and a lazy
# unmount detaches it from the tree that the clean-up then removes.
share_unmount() {
  [ -n "$share_mnt" ] || return 0
  rm -f "$share_flag"
  for _ in 1 2 3; do
    mounted "$share_mnt" || break
    fusermount3 -u "$share_mnt" 2>/dev/null && break
    sleep 0.2
  done
  if mounted "$share_mnt"; then fusermount3 -uz "$share_mnt" 2>/dev/null || true; fi
  if mounted "$share_mnt"; then umount -l "$share_mnt" 2>/dev/null || true; fi
  if [ -n "$share_pid" ]; then
    # Unmounted, it ends by itself; SIGTERM when it still serves someone.
    wait_for -t 5 gone "$share_pid" || kill -TERM "$share_pid" 2>/dev/null || true
    wait_for -t 5 gone "$share_pid" || kill -KILL "$share_pid" 2>/dev/null || true
    wait "$share_pid" 2>/dev/null || true
    share_pid=""
  fi
  if mounted "$share_mnt"; then
    echo "FAIL: $share_mnt is still mounted"
    return 1
  fi
  share_mnt=""
}

# ---- the user's own saver

# personal_settings PICTURES MUSIC [SET LINE...]: one picture folder with
# its subfolders, a music folder or none (""), one picture a second in the
# order listed, no transition, captions from the picture's date, and a key
# or a click (never a pointer move) ends the show; more [Set] lines may be
# given as KEY=VALUE.
personal_settings() {
  local pictures=$1 music=$2
  shift 2
  mkdir -p "$XDG_CONFIG_HOME/tovrin"
  {
    printf '[Set]\nImageInterval=1\nImageSequence=0\nuseeffects=\nCaptionSource=3\n'
    printf 'MouseMove=0\nMousePress=1\nKeyboardPress=1\nPlayMusic=%d\n' "$([ -n "$music" ] && echo 1 || echo 0)"
    if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi
    printf '[PictureFolders]\n%s=1\n[MusicFolders]\n' "$pictures"
    if [ -n "$music" ]; then printf '%s=1\n' "$music"; fi
  } >"$XDG_CONFIG_HOME/tovrin/tovrin.ini"
}

# pictures_folder DIR N: N of the flat pictures, in turn, in DIR.
pictures_folder() {
  local i
  mkdir -p "$1"
  for i in $(seq 0 $(($2 - 1))); do cp "$solid/solid$((i % 4)).jpg" "$1/picture$i.jpg"; done
}

# shows_a_picture: the centre of the screen shows one of the flat pictures.
shows_a_picture() {
  local c i
  c=$(pixel 320 240)
  for i in 0 1 2 3; do near "$c" "${SOLID[i]}" && return 0; done
  return 1
}

# colours_seen PID SECONDS: how many of the flat pictures' colours the
# centre of the screen showed, sampled while PID runs.
colours_seen() {
  local until=$((SECONDS + $2)) seen=() c i
  while [ $SECONDS -lt $until ] && alive "$1"; do
    c=$(pixel 320 240)
    for i in 0 1 2 3; do
      near "$c" "${SOLID[i]}" && seen[i]=1
    done
    [ ${#seen[@]} -ge 2 ] && break
    sleep 0.1
  done
  echo ${#seen[@]}
}

# ---- how the show ends

now_us() {
  local t=${EPOCHREALTIME//[.,]/}
  echo $((10#$t))
}

# process_over PID: no thread of PID runs any more. A leader that has
# ended while a thread of it is still in the kernel is a zombie whose
# process lives on: every task must be over.
process_over() {
  gone "$1" && return 0
  local t s
  for t in /proc/"$1"/task/*/stat; do
    read -r s 2>/dev/null <"$t" || continue
    s=${s##*) }
    [ "${s%% *}" = Z ] || return 1
  done
  return 0
}

# key_ends PID [KEY]: presses KEY (space) and measures from just before it,
# in ms: window_ms until PID shows no window, exit_ms until it has ended;
# either is empty when it did not happen within 5 s.
key_ends() {
  local p=$1 t0 t
  window_ms="" exit_ms=""
  t0=$(now_us)
  xdotool key "${2:-space}"
  while :; do
    t=$(now_us)
    if process_over "$p"; then
      exit_ms=$(((t - t0) / 1000))
      [ -n "$window_ms" ] || window_ms=$exit_ms
      return 0
    fi
    [ -n "$window_ms" ] || has_window "$p" || window_ms=$(((t - t0) / 1000))
    [ $((t - t0)) -lt 5000000 ] || return 0
    sleep 0.005
  done
}

# threads_at PID: where each thread of PID waits in the kernel ("name:wchan"),
# to tell a main thread stuck in a call on the share from one that is busy.
threads_at() {
  local t out=""
  for t in /proc/"$1"/task/*; do
    out+=" $(tr ' ' _ <"$t/comm" 2>/dev/null):$(cat "$t/wchan" 2>/dev/null)"
  done
  echo "${out# }"
}

# waits_on_share PID: a thread of PID waits for an answer of a FUSE share.
waits_on_share() { [[ " $(threads_at "$1")" =~ :(request_wait_answer|fuse_) ]]; }

# check_key_ends PID RUN_FOLDER: the promises of a key press, with their
# figures: the window goes within 200 ms, the process within 1 s (times
# $slack) with status 0, its run folder (unless "") with it and the
# single-instance lock is free.
check_key_ends() {
  local p=$1 run=$2 window_limit=$((200 * slack)) exit_limit=$((1000 * slack))
  key_ends "$p"
  if [ -n "$window_ms" ] && [ "$window_ms" -le "$window_limit" ]; then
    pass "the window is gone ${window_ms} ms after the key (at most $window_limit)"
  else
    fail "the window is still there ${window_ms:-5000+} ms after the key, at most $window_limit" \
      "(threads: $(threads_at "$p"))"
  fi
  if [ -n "$exit_ms" ] && [ "$exit_ms" -le "$exit_limit" ]; then
    pass "the process is gone ${exit_ms} ms after the key (at most $exit_limit)"
  else
    fail "the process is still there ${exit_ms:-5000+} ms after the key, at most $exit_limit"
  fi
  if [ -n "$exit_ms" ]; then
    local status=0
    wait "$p" 2>/dev/null || status=$?
    # A sanitizer's report at exit changes the status too.
    [ "$status" -eq 0 ] && pass "it ends with status 0" || fail "it ends with status $status"
    if [ -n "$run" ]; then
      [ ! -e "$run" ] && pass "its work folder is removed" || fail "its work folder is left: $run"
    fi
    lock_free && pass "the single-instance lock is free" || fail "the single-instance lock is held"
  fi
}

# run_folder PID: waits for the run folder of PID (the program holds it open
# while it runs) and prints it.
run_folder() {
  local until=$((SECONDS + 10)) fd target
  while alive "$1"; do
    for fd in /proc/"$1"/fd/*; do
      target=$(readlink "$fd" 2>/dev/null) || continue
      [[ $target == "$(work_folder)"/run.* ]] && echo "$target" && return 0
    done
    [ $SECONDS -lt $until ] || return 1
    sleep 0.05
  done
  return 1
}

lock_free() { flock -n -x "$XDG_RUNTIME_DIR/quorvantscreensaverimage.lock" true; }

# show_window PID: waits for the show's window; false when it ends first.
show_window() { wait_for -t 20 window_or_gone "$1" && alive "$1"; }
window_or_gone() { has_window "$1" || ! alive "$1"; }

# undecodable_tree DIR FILES: FILES names ending in .jpg that no decoder
# reads, 1000 a folder, all hard links to two small files: random bytes,
# and a JPEG signature followed by random bytes.
undecodable_tree() {
  mkdir -p "$1"
  head -c 4096 /dev/urandom >"$1/.random"
  { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00'; head -c 4096 /dev/urandom; } >"$1/.jpeg-head"
  python3 - "$1" "$2" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
sources = [os.path.join(root, ".random"), os.path.join(root, ".jpeg-head")]
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.mkdir(folder)
    os.link(sources[i % 2], os.path.join(folder, "broken%06d.jpg" % i))
PY
}
