# shellcheck shell=bash
# Part of harness.sh: savers under test and packed savers, running them, and
# the work folder they must leave empty.
#
# The test sets $tovrin (the program) and $sample (tovrin-sample); $pack
# (tovrin-pack) for packed savers. SAVER_DEFAULTS holds the sample's options
# every make_saver of the test shares.

# The colours tovrin-sample --solid gives its pictures 0, 1, 2, 3.
SOLID=("220 30 30" "30 200 40" "40 60 230" "230 220 30")
SAVER_DEFAULTS=(--solid --count 4 --size 1024x768 --set Set.ImageInterval=1)

# make_saver NAME [SAMPLE OPTIONS...]: a saver under test in $tmp/NAME/: the
# program (a link, or a copy with SAVER_COPY=1 for a user who may not read
# the build tree) beside NAME.002 and its pictures in sample/.
make_saver() {
  local name=$1
  shift
  "$sample" --out "$tmp/$name" --name "$name" "${SAVER_DEFAULTS[@]}" "$@" >/dev/null
  if [ -n "${SAVER_COPY:-}" ]; then
    cp "$tovrin" "$tmp/$name/$name"
  else
    ln -sf "$tovrin" "$tmp/$name/$name"
  fi
}
# saver_with_settings NAME TEXT: a saver under test whose settings file is
# TEXT (printf's escapes), with no pictures of its own.
saver_with_settings() {
  mkdir -p "$tmp/$1"
  printf "$2" >"$tmp/$1/$1.002"
  ln -sf "$tovrin" "$tmp/$1/$1"
}
# set_pictures SETTINGS ENTRY...: the settings file lists exactly these
# pictures (the list is the file's last section, as the sample writes it).
set_pictures() {
  local file=$1 e
  shift
  sed -i '/^\[Pictures\]/,$d' "$file"
  { echo "[Pictures]"; for e in "$@"; do echo "$e=1"; done; } >>"$file"
}
# pack_saver OUT SETTINGS PICTURE...: a packed saver carrying the pictures.
pack_saver() {
  local out=$1 settings=$2 members=() f
  shift 2
  for f in "$@"; do members+=(--member "$f"); done
  "$pack" --player "$tovrin" --settings "$settings" "${members[@]}" --out "$out" >/dev/null
}
# pack_sample NAME [SAMPLE OPTIONS...]: a packed saver $tmp/packed/NAME of the
# sample's pictures and settings (no sample folder beside it).
pack_sample() {
  local name=$1
  shift
  make_saver "$name.src" "$@"
  mkdir -p "$tmp/packed"
  pack_saver "$tmp/packed/$name" "$tmp/$name.src/$name.src.002" "$tmp/$name.src/sample/"*
}

# install_build BUILD_DIR: `cmake --install` of the build into $tmp/prefix;
# tovrin is then the installed program. A failed install ends the test.
install_build() {
  cmake --install "$1" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
  tovrin=$tmp/prefix/bin/tovrin
  [ -x "$tovrin" ] || { echo "FAIL: no installed tovrin"; exit 1; }
}

# run_saver PROGRAM [ARGS...]: starts it (default /s), its output in $log (a
# new file each run); a bare NAME is the saver under test $tmp/NAME/NAME. Sets pid
# and log; tracked.
run_saver() {
  local program=$1
  shift
  [[ $program == */* ]] || program=$tmp/$program/$program
  h_runs=$((${h_runs:-0} + 1))
  log=$tmp/${program##*/}.$h_runs.log
  start_bg "$log" "$program" "${@:-/s}"
  pid=$bg
}
# end_saver [PID]: SIGTERM, then what end_pid does; $status is its status.
end_saver() {
  local p=${1:-$pid}
  status=""
  [ -n "$p" ] || return 0
  kill -TERM "$p" 2>/dev/null || true
  wait_exit "$p" || { kill -KILL "$p" 2>/dev/null; wait "$p" 2>/dev/null || true; }
  return 0
}
# ends_with PID STATUS [SECONDS]: the process ends (within SECONDS, or the
# ceiling) with that status.
ends_with() { wait_exit "$1" "${3:-$HARNESS_CEILING}" && [ "$status" -eq "$2" ]; }

# The work folder: the program's files below the runtime folder.
work_folder() {
  if [ -n "${user:-}" ]; then echo "$tmp/run/Tovrin"; else echo "${XDG_RUNTIME_DIR:?}/Tovrin"; fi
}
work_files() { find "$(work_folder)" -type f 2>/dev/null | wc -l; }
work_entries() { find "$(work_folder)" -mindepth 1 2>/dev/null | wc -l; }
work_empty() { [ "$(work_files)" -eq 0 ]; }
# ended_cleanly PID [SECONDS]: ends with status 0 and no file left.
ended_cleanly() { ends_with "$1" 0 "${2:-}" && work_empty; }
