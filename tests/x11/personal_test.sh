#!/usr/bin/env bash
# The installed program as the user's own saver, under a private Xvfb:
#   installed with `cmake --install` into a temporary prefix, with HOME and
#   XDG_CONFIG_HOME in folders built here and no settings file anywhere
#   /s          shows the pictures of ~/Pictures, one of them several folders
#               deep, and never the ones in a hidden folder or hidden files;
#               a symbolic-link loop, an unreadable folder and a FIFO named
#               *.jpg change nothing
#   /c, Escape  and SIGTERM: no settings file is written
#   /c          through the "My Pictures" page with xdotool: remove the
#               Pictures folder, add another folder with the folder chooser,
#               turn off "Include subfolders", OK: the settings file holds
#               that folder without subfolders, and the next show shows only
#               the picture of that folder itself
#   a library with no readable picture: the background, and a key ends it
#
#   personal_test.sh BUILD_DIR TOVRIN_SAMPLE
set -euo pipefail

build=$(readlink -f "${1:?usage: personal_test.sh BUILD_DIR TOVRIN_SAMPLE}")
sample=$(readlink -f "${2:?}")
for tool in Xvfb import xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

tmp=$(mktemp -d /tmp/tovrin-personal.XXXXXX)
xvfb=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  chmod -R u+rwx "$tmp" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
tovrin="$tmp/prefix/bin/tovrin"
[ -x "$tovrin" ] || { echo "FAIL: no installed tovrin"; exit 1; }

export QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$tmp/home/.config"
export XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" -m 0700 "$XDG_RUNTIME_DIR"
unset XSCREENSAVER_WINDOW
settings="$XDG_CONFIG_HOME/tovrin/tovrin.ini"

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"

# Flat pictures: 0 red, 1 green, 2 blue, 3 yellow.
"$sample" --out "$tmp/gen" --solid --count 4 --size 640x480 --format jpg >/dev/null
red="220 30 30" green="30 200 40" blue="40 60 230"
pic() { cp "$tmp/gen/sample/solid$1.jpg" "$2"; }

# ~/Pictures: red several folders deep; green only where it must not show.
P="$HOME/Pictures"
mkdir -p "$P/2019/summer/lake" "$P/.thumbnails" "$P/locked" "$tmp/only/sub"
pic 0 "$P/2019/summer/lake/Deep.JPG"
pic 1 "$P/.thumbnails/hidden.jpg"
pic 1 "$P/.hidden.jpg"
ln -s "$P" "$P/2019/loop"
mkfifo "$P/fifo.jpg"
pic 0 "$P/locked/also-red.jpg"
chmod 000 "$P/locked"
# The folder the dialog picks: blue in it, green in its subfolder.
pic 2 "$tmp/only/blue.jpg"
pic 1 "$tmp/only/sub/green.jpg"

pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
near() {
  local a=($1) b=($2)
  [ ${#a[@]} -eq 3 ] || return 1
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    [ ${d#-} -le 16 ] || return 1
  done
}
# watch SECONDS: the colours seen at the centre, one sample per 0.2 s
watch() {
  local until=$((SECONDS + $1)) seen=""
  while [ $SECONDS -lt $until ]; do
    seen+="$(pixel 320 240);"
    sleep 0.2
  done
  echo "$seen"
}
saw() {  # saw "SAMPLES" "R G B"
  local s
  while IFS= read -r s; do
    near "$s" "$2" && return 0
  done < <(tr ';' '\n' <<<"$1")
  return 1
}
wait_exit() {
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; pid=""; return 0; }
    sleep 0.05
  done
  return 1
}
end_show() {
  kill -TERM "$pid" 2>/dev/null || true
  wait_exit || { kill -KILL "$pid" 2>/dev/null || true; pid=""; }
}

# ---- 1. No settings file: ~/Pictures, with its subfolders, hidden ones left out
"$tovrin" /s >"$tmp/show1.log" 2>&1 &
pid=$!
# Two pictures are listed (the locked folder's only for root, who may read
# it): 5 s each, so 13 s sees at least two transitions.
seen=$(watch 13)
saw "$seen" "$red" && pass "shows the picture several folders deep in ~/Pictures" ||
  fail "no picture from ~/Pictures: $seen"
saw "$seen" "$green" && fail "showed a hidden picture: $seen" ||
  pass "hidden files and folders are left out"
kill -0 "$pid" 2>/dev/null && pass "loop, FIFO and unreadable folder: the show runs" ||
  fail "the show ended: $(cat "$tmp/show1.log")"
end_show
[ ! -e "$settings" ] && pass "a show writes no settings file" || fail "a show wrote $settings"

# ---- 2. The dialog: Escape and SIGTERM write nothing
open_dialog() {
  "$tovrin" "$@" >"$tmp/dialog.log" 2>&1 &
  pid=$!
  wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name '^Image Saver Setting$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$wid" ] || { cat "$tmp/dialog.log"; return 1; }
  xdotool windowfocus --sync "$wid"
  sleep 0.5
}
if open_dialog; then
  xdotool key alt+y
  xdotool key Escape
  wait_exit && [ ! -e "$settings" ] && pass "Escape writes no settings file" ||
    fail "Escape: $(ls "$XDG_CONFIG_HOME/tovrin" 2>&1)"
else
  fail "no dialog without arguments"
fi
if open_dialog /c; then
  kill -TERM "$pid"
  wait_exit && [ ! -e "$settings" ] && pass "SIGTERM writes no settings file" ||
    fail "SIGTERM: $(ls "$XDG_CONFIG_HOME/tovrin" 2>&1)"
else
  fail "no dialog for /c"
fi

# ---- 3. The dialog: pick a folder, no subfolders, OK
if open_dialog /c; then
  xdotool key alt+y      # the "My Pictures" page
  xdotool key alt+f      # the folder list, ~/Pictures selected
  xdotool key alt+e      # remove it
  xdotool key alt+a      # the folder chooser
  chooser=""
  for _ in $(seq 200); do
    chooser=$(xdotool search --onlyvisible --name '^Add Picture Folder$' 2>/dev/null | head -n1 || true)
    [ -n "$chooser" ] && break
    sleep 0.05
  done
  if [ -n "$chooser" ]; then
    xdotool windowfocus --sync "$chooser"
    sleep 0.5
    xdotool type --delay 20 "$tmp/only"
    sleep 0.3
    for _ in 1 2 3; do
      xdotool key Escape 2>/dev/null || true  # closes the completion list, if shown
      xdotool search --onlyvisible --name '^Add Picture Folder$' >/dev/null 2>&1 || break
      xdotool windowfocus --sync "$chooser" 2>/dev/null || true
      xdotool key Return
      sleep 0.5
      xdotool search --onlyvisible --name '^Add Picture Folder$' >/dev/null 2>&1 || break
    done
    sleep 0.3
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key alt+s    # "Include subfolders" off for the new folder
    sleep 0.2
    xdotool key alt+o
    wait_exit || fail "OK did not end the dialog"
    if [ -f "$settings" ]; then
      pictures=$(sed -n '/^\[PictureFolders\]$/,/^\[/p' "$settings" | grep -v '^\[' | grep . || true)
      [ "$pictures" = "$tmp/only=0" ] && pass "the settings file holds the chosen folder without subfolders" ||
        fail "[PictureFolders] holds: $pictures"
      grep -qx "ImageInterval=5" "$settings" && pass "OK stores the other settings too" ||
        fail "no ImageInterval=5 in $settings"
    else
      fail "OK wrote no $settings: $(cat "$tmp/dialog.log")"
    fi
  else
    fail "no folder chooser"
    kill -TERM "$pid"; wait_exit || true
  fi
else
  fail "no dialog for /c the second time"
fi

# ---- 4. The next show uses only that folder
if [ -f "$settings" ]; then
  "$tovrin" /s >"$tmp/show2.log" 2>&1 &
  pid=$!
  seen=$(watch 8)
  saw "$seen" "$blue" && pass "the next show shows the chosen folder" ||
    fail "not the chosen folder: $seen"
  if saw "$seen" "$green" || saw "$seen" "$red"; then
    fail "showed a picture outside the chosen folder: $seen"
  else
    pass "nothing from its subfolder or from ~/Pictures"
  fi
  end_show
fi

# ---- 5. No readable picture: the background, and a key ends the show
mkdir -p "$tmp/broken"
: >"$tmp/broken/zero.jpg"
head -c 100 "$tmp/gen/sample/solid0.jpg" >"$tmp/broken/truncated.jpg"
printf '[Set]\nImageInterval=1\nKeyboardPress=1\nBackgroundColor=65280\n[PictureFolders]\n%s=1\n/proc=1\n/dev=1\n/nonexistent=1\n[MusicFolders]\n\x01garbage\n=\n' \
  "$tmp/broken" >"$settings"
"$tovrin" /s >"$tmp/show3.log" 2>&1 &
pid=$!
ok=""
for _ in $(seq 100); do
  near "$(pixel 320 240)" "0 255 0" && { ok=1; break; }
  sleep 0.1
done
[ -n "$ok" ] && pass "no readable picture: the background" || fail "no background: $(pixel 320 240)"
sleep 1
xdotool key space
wait_exit && pass "a key ends a show without pictures" || { fail "a key did not end it"; end_show; }

echo "$failures failure(s)"
[ "$failures" = 0 ]
