#!/usr/bin/env bash
# The user's own saver whose picture folder goes away while the show runs,
# in each way a folder goes:
#   removed      rm -rf of a local folder
#   unmounted    the share is unmounted lazily under the show
#   server-gone  the share's server dies: every call fails with "transport
#                endpoint is not connected"
# The show runs on for a few seconds without its folder, then a key ends it
# (window within 200 ms, process within 1 s with status 0, work folder
# removed, lock free; bounds three times as wide in a sanitizer build).
#
#   vanished_folder_test.sh BUILD_DIR HANGFS TOVRIN_SAMPLE
set -euo pipefail
. "$(dirname "$0")/../harness/harness.sh"
. "$(dirname "$0")/stuck.sh"
stuck_begin vanished "${1:?usage: vanished_folder_test.sh BUILD_DIR HANGFS TOVRIN_SAMPLE}" \
  "${2:?}" "${3:?}"

for how in removed unmounted server-gone; do
  echo "-- $how"
  if [ "$how" = removed ]; then
    folder=$tmp/local
    pictures_folder "$folder" 4
  else
    pictures_folder "$tmp/source-$how" 4
    share_mount "$tmp/source-$how" "$tmp/mnt-$how"
    folder=$tmp/mnt-$how
  fi
  personal_settings "$folder" ""
  run_saver "$tovrin" /s
  if ! show_window "$pid" || ! wait_for -t 20 shows_a_picture; then
    fail "$how: the show did not start: $(cat "$log")"
    end_saver
    share_unmount
    continue
  fi
  run=$(run_folder "$pid") || fail "$how: no run folder of the show"

  case $how in
    removed) rm -rf "$folder" ;;
    unmounted) fusermount3 -uz "$folder" ;;
    server-gone)
      kill -KILL "$share_pid"
      wait "$share_pid" 2>/dev/null || true
      ;;
  esac
  sleep 3
  alive "$pid" && pass "$how: the show runs on without its folder" ||
    fail "$how: the show ended: $(cat "$log")"
  check_key_ends "$pid" "${run:-}"
  if ! wait_for -t 10 process_over "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true
  share_unmount
done
finish
