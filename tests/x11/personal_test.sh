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

. "$(dirname "$0")/../harness/harness.sh"
arguments build sample -- "$@"
harness_begin personal Xvfb import xdotool

install_build "$build"
private_env "$tmp/home"
settings="$XDG_CONFIG_HOME/tovrin/tovrin.ini"
start_display 640x480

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
ended() { wait_exit "$pid"; }

# ---- 1. No settings file: ~/Pictures, with its subfolders, hidden ones left out
run_saver "$tovrin"
# Two pictures are listed (the locked folder's only for root, who may read
# it): 5 s each, so 13 s sees at least two transitions.
seen=$(watch 13)
saw "$seen" "$red" && pass "shows the picture several folders deep in ~/Pictures" ||
  fail "no picture from ~/Pictures: $seen"
saw "$seen" "$green" && fail "showed a hidden picture: $seen" ||
  pass "hidden files and folders are left out"
alive "$pid" && pass "loop, FIFO and unreadable folder: the show runs" ||
  fail "the show ended: $(cat "$log")"
end_saver
[ ! -e "$settings" ] && pass "a show writes no settings file" || fail "a show wrote $settings"

# ---- 2. The dialog: Escape and SIGTERM write nothing
open_dialog() { open_window '^Image Saver Setting$' "$tovrin" "$@"; }
if open_dialog; then
  xdotool key alt+y
  xdotool key Escape
  ended && [ ! -e "$settings" ] && pass "Escape writes no settings file" ||
    fail "Escape: $(ls "$XDG_CONFIG_HOME/tovrin" 2>&1)"
else
  fail "no dialog without arguments"
fi
if open_dialog /c; then
  kill -TERM "$pid"
  ended && [ ! -e "$settings" ] && pass "SIGTERM writes no settings file" ||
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
  if chooser=$(wait_for window_named '^Add Picture Folder$'); then
    xdotool windowfocus --sync "$chooser"
    settle 0.5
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
    ended || fail "OK did not end the dialog"
    if [ -f "$settings" ]; then
      pictures=$(sed -n '/^\[PictureFolders\]$/,/^\[/p' "$settings" | grep -v '^\[' | grep . || true)
      [ "$pictures" = "$tmp/only=0" ] && pass "the settings file holds the chosen folder without subfolders" ||
        fail "[PictureFolders] holds: $pictures"
      grep -qx "ImageInterval=5" "$settings" && pass "OK stores the other settings too" ||
        fail "no ImageInterval=5 in $settings"
    else
      fail "OK wrote no $settings: $(cat "$log")"
    fi
  else
    fail "no folder chooser"
    end_saver
  fi
else
  fail "no dialog for /c the second time"
fi

# ---- 4. The next show uses only that folder
if [ -f "$settings" ]; then
  run_saver "$tovrin"
  seen=$(watch 8)
  saw "$seen" "$blue" && pass "the next show shows the chosen folder" ||
    fail "not the chosen folder: $seen"
  if saw "$seen" "$green" || saw "$seen" "$red"; then
    fail "showed a picture outside the chosen folder: $seen"
  else
    pass "nothing from its subfolder or from ~/Pictures"
  fi
  end_saver
fi

# ---- 5. No readable picture: the background, and a key ends the show
mkdir -p "$tmp/broken"
: >"$tmp/broken/zero.jpg"
head -c 100 "$tmp/gen/sample/solid0.jpg" >"$tmp/broken/truncated.jpg"
printf '[Set]\nImageInterval=1\nKeyboardPress=1\nBackgroundColor=65280\n[PictureFolders]\n%s=1\n/proc=1\n/dev=1\n/nonexistent=1\n[MusicFolders]\n\x01garbage\n=\n' \
  "$tmp/broken" >"$settings"
run_saver "$tovrin"
wait_pixel 320 240 "0 255 0" && pass "no readable picture: the background" ||
  fail "no background: $(pixel 320 240)"
settle 1
xdotool key space
ended && pass "a key ends a show without pictures" || { fail "a key did not end it"; end_saver; }
finish
