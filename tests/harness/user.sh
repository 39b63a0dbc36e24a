# shellcheck shell=bash
# Part of harness.sh: a throwaway user for the programs that refuse root
# (xscreensaver and MATE's daemons run no display mode as root, sway does
# not start as root), sway headless as that user, and a daemon's start.

# make_user PREFIX: a user of its own with the home $user_home (readable by
# it, inside $tmp) and the runtime folder $tmp/run, where the checks find
# its programs' work folders (work_folder); at exit every process it still runs is ended by its id
# and the user removed. The sanitizer's suppressions are copied where the
# user can read them (the checkout may lie under /root).
make_user() {
  user="$1$$"
  user_home=$tmp/home
  mkdir -p "$user_home" "$tmp/run"
  chmod 0755 "$tmp"
  useradd -M -d "$user_home" -s /bin/sh "$user"
  at_exit end_user
  chown "$user:" "$user_home" "$tmp/run"
  chmod 0700 "$tmp/run"
  if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]+) ]]; then
    cp "${BASH_REMATCH[1]}" "$tmp/lsan.supp" && chmod 0644 "$tmp/lsan.supp"
    LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$tmp/lsan.supp}
  fi
  USER_ENV=()
}
end_user() {
  local p
  # Clean-up, not a check: half a second of grace, then SIGKILL.
  for p in $(user_pids); do kill -TERM "$p" 2>/dev/null; done
  wait_for -t 0.5 user_idle
  for p in $(user_pids); do kill -KILL "$p" 2>/dev/null; done
  wait_for -t 5 user_idle
  userdel "$user" >/dev/null 2>&1
  return 0
}
# user_pids: the user's processes that still run (a zombie waits only for
# its parent, which may be a init that reaps late).
user_pids() { ps -o pid=,stat= -u "$user" 2>/dev/null | awk '$2 !~ /^Z/ { print $1 }'; }
user_idle() { [ -z "$(user_pids)" ]; }
# give_user PATH...: the user owns these.
give_user() { chown -R "$user:" "$@"; }

# as_user COMMAND...: COMMAND as the user in a clean environment: its home,
# $tmp/run as the runtime folder, no D-Bus, the display or compositor in use,
# the sanitizer's options, and the extra "NAME=VALUE" words of USER_ENV
# (which win).
as_user() {
  user_command "$@"
  "${ucmd[@]}"
}
# user_command COMMAND...: that command line in the array ucmd, for a caller
# that must put something before it.
user_command() {
  ucmd=(runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$user_home" USER="$user"
    XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$user_home/config"
    XDG_DATA_HOME="$user_home/data" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
    ${DISPLAY:+DISPLAY=$DISPLAY} ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY}
    ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK} ${LSAN_OPTIONS:+LSAN_OPTIONS=$LSAN_OPTIONS}
    ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} "${USER_ENV[@]}" "$@")
}
# user_program PID: the program a background as_user runs (below the
# subshell and runuser), to which signals go.
user_program() {
  local p=$1 child
  for _ in 1 2 3; do
    child=$(pgrep -P "$p" 2>/dev/null | head -n 1) || true
    [ -n "$child" ] || break
    p=$child
  done
  echo "$p"
}
# signal_user_program SIGNAL PID: sends SIGNAL to that program.
signal_user_program() {
  local p
  p=$(user_program "$2")
  [ "$p" != "$2" ] && kill "-$1" "$p" 2>/dev/null
  return 0
}
# user_process PGREP_ARGS...: the pid of the user's first process that
# pgrep finds so; false when there is none.
user_process() {
  local p
  p=$(pgrep -u "$user" "$@" 2>/dev/null | head -n 1) || true
  [ -n "$p" ] && echo "$p"
}

# ---- sway headless

# start_sway OUTPUT...: sway as the user with these outputs ("WxH") side by
# side; sets WAYLAND_DISPLAY and SWAYSOCK (then shot and pixel use grim).
start_sway() {
  local i=1 x=0 m
  : >"$user_home/sway.conf"
  for m in "$@"; do
    echo "output HEADLESS-$i resolution $m position $x 0" >>"$user_home/sway.conf"
    x=$((x + ${m%x*})) i=$((i + 1))
  done
  rm -f "$tmp/run"/wayland-* "$tmp/run"/sway-ipc.*
  unset WAYLAND_DISPLAY SWAYSOCK
  as_user env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$user_home/sway.conf" >"$tmp/sway.log" 2>&1 &
  swaypid=$!
  track "$swaypid"
  wait_for -t 10 sway_sockets || return 1
  export WAYLAND_DISPLAY SWAYSOCK
  # The first output is there from the start; the others are made.
  for _ in $(seq 2 $#); do as_user swaymsg create_output >/dev/null; done
  wait_for -t 10 sway_outputs $#
}
sway_sockets() {
  WAYLAND_DISPLAY=$(cd "$tmp/run" && ls wayland-[0-9] 2>/dev/null | head -n 1) || true
  SWAYSOCK=$(ls "$tmp/run"/sway-ipc.* 2>/dev/null | head -n 1) || true
  [ -n "$WAYLAND_DISPLAY" ] && [ -n "$SWAYSOCK" ]
}
sway_outputs() {
  [ "$(as_user swaymsg -t get_outputs -r | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')" = "$1" ]
}
stop_sway() {
  if [ -n "${swaypid:-}" ]; then
    signal_user_program TERM "$swaypid"
    wait "$swaypid" 2>/dev/null || true
    swaypid=""
  fi
  return 0
}
# sway_windows: the windows in sway's tree, "FULLSCREEN OUTPUT X Y W H" lines.
sway_windows() {
  as_user swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(node, output):
    if node.get("type") == "output":
        output = node.get("name")
    if node.get("pid") and node.get("type") in ("con", "floating_con"):
        r = node["rect"]
        print(node.get("fullscreen_mode", 0), output, r["x"], r["y"], r["width"], r["height"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child, output)
walk(json.load(sys.stdin), None)' | sort -k2
}
# full_screen_windows N: at least N windows of the tree are full screen.
full_screen_windows() { [ "$(sway_windows | grep -c '^1 ')" -ge "$1" ]; }

# ---- screen-saver daemons

# start_daemon ANSWERS COMMAND...: starts the daemon (COMMAND, tracked, its
# pid in $daemon) and waits until ANSWERS (a command) holds. Now and then,
# on a machine loaded by the sanitizer builds of other tests, a daemon has
# come up without ever answering: it is then started once more.
start_daemon() {
  local answers=$1 attempt
  shift
  for attempt in 1 2; do
    "$@" >>"$tmp/daemon.out" 2>&1 &
    daemon=$!
    track "$daemon"
    wait_for -t 15 "$answers" && return 0
    echo "the daemon did not answer within 15 s (start $attempt)"
    signal_user_program TERM "$daemon"
    end_pid "$daemon"
  done
  return 1
}
# host_window_of PID: the window a daemon handed the process, from its
# environment.
host_window_of() {
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n 's/^XSCREENSAVER_WINDOW=//p'
}
# xscreensaver_begin NAME SAVER [TOOL...]: the start of a test of SAVER as
# xscreensaver's display mode: root and the tools, a throwaway user with a
# copy of the saver as ~/xss-saver, and the private environment.
xscreensaver_begin() {
  local name=$1 saver=$2
  shift 2
  need_root "to make a throwaway user"
  [ -f "$saver" ] || { echo "no saver at $saver"; exit 1; }
  harness_begin "$name" xscreensaver xscreensaver-command Xvfb import convert useradd runuser "$@"
  make_user "t$name"
  install -m 0755 -o "$user" "$saver" "$user_home/xss-saver"
  private_env
}
# xscreensaver_user PROGRAM_LINE...: the user's ~/.xscreensaver for a test:
# no lock, no fade, no power saving, the first program chosen.
xscreensaver_user() {
  local programs
  programs=$(printf '  %s \\n\\\n' "$@")
  cat >"$user_home/.xscreensaver" <<EOF
mode:		one
selected:	0
lock:		False
splash:		False
fade:		False
unfade:		False
dpmsEnabled:	False
timeout:	0:30:00
cycle:		0
programs:	\\
${programs%\\}
EOF
  give_user "$user_home/.xscreensaver"
}
# mode_shown PID: the display mode PID draws where its daemon wants it: a
# child of the window handed over in XSCREENSAVER_WINDOW covers that window,
# and the screen shows pictures. Each step is a check; false at the first
# that fails.
mode_shown() {
  local host
  host=$(host_window_of "$1")
  if [ -z "$host" ]; then
    fail "the saver got no XSCREENSAVER_WINDOW"
    return 1
  fi
  if ! wait_for covering_child "$host"; then
    fail "no child of $host covers it: $(xwininfo -children -id "$host" 2>&1)"
    return 1
  fi
  pass "a child covers the daemon's window $host"
  if ! wait_for lit; then
    fail "the screen stayed black (mean $mean)"
    return 1
  fi
  pass "the screen shows pictures (mean brightness $mean)"
  alive "$1" || { fail "the saver ended on its own"; return 1; }
}
# mode_ended PID: after the daemon's deactivation the mode has ended and its
# work folder holds no file.
mode_ended() {
  if wait_for gone "$1"; then
    pass "deactivate: the saver exited"
  else
    fail "the saver still runs after deactivate"
  fi
  work_empty && pass "the work folder is empty" || fail "left in the work folder: $(find "$(work_folder)" -type f)"
}
xss_answers() { as_user xscreensaver-command -time >/dev/null 2>&1; }
# start_xscreensaver: the daemon as the user on $DISPLAY, its log xss.log.
start_xscreensaver() {
  rm -f "$user_home/xss.log"
  start_daemon xss_answers as_user xscreensaver --no-splash --log "$user_home/xss.log"
}
stop_xscreensaver() {
  as_user xscreensaver-command -exit >/dev/null 2>&1 || true
  wait_exit "$daemon" || end_pid "$daemon"
}
