#!/usr/bin/env bash
# Figures of the personal saver (the program without a payload or a settings
# file beside it, showing the user's folders):
#   1. listing a tree of 100,000 files in 1,000 folders (hard links to a few
#      small pictures): the library's wall time against `find DIR -type f`
#      on the same tree, run just before it (median of 5 each, warm cache)
#   2. the resident memory those 100,000 listed pictures add
#   3. time from `tovrin /s` to the first picture fully shown at 1920x1080,
#      with 100,000 pictures and with 10 (median of 5; also the part after
#      the window was mapped, about when the event loop runs)
#
#   bash bench/personal_bench.sh [BUILD_DIR]      (default: build)
# BUILD_DIR must hold saver/tovrin, shell/tovrin-sample and
# bench/bench_library.
set -euo pipefail
. "$(dirname "$0")/../tests/harness/harness.sh"
bench_begin personal-bench "${1:-}" tovrin sample lister

# Four flat 1920x1080 JPEGs, red first; the tree links them in turn, so the
# first file in path order is red.
"$sample" --out "$tmp/gen" --solid --count 4 --size 1920x1080 --format jpg >/dev/null
build_tree() {  # build_tree DIR FOLDERS PER_FOLDER
  python3 - "$tmp/gen/sample" "$@" <<'PY'
import os, sys
src, root, folders, per = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
pics = [os.path.join(src, "solid%d.jpg" % i) for i in range(4)]
n = 0
for d in range(folders):
    folder = os.path.join(root, "album%04d" % d)
    os.makedirs(folder)
    for f in range(per):
        os.link(pics[n % 4], os.path.join(folder, "img%d.jpg" % f))
        n += 1
PY
}
build_tree "$tmp/home/Pictures" 1000 100
mkdir -p "$tmp/ten/Pictures"
build_tree "$tmp/ten/Pictures" 1 10

# ---- 1 and 2. listing: find first, then the library, alternately
find "$tmp/home/Pictures" -type f >/dev/null  # warm the cache
: >"$tmp/find.ms"
: >"$tmp/lib.ms"
for _ in 1 2 3 4 5; do
  s=$(date +%s%N)
  find "$tmp/home/Pictures" -type f >/dev/null
  e=$(date +%s%N)
  echo $(((e - s) / 1000)) >>"$tmp/find.ms"
  out=$("$lister" "$tmp/home/Pictures")
  awk '/^ms/{printf "%d\n", $2 * 1000}' <<<"$out" >>"$tmp/lib.ms"
  files=$(awk '/^files/{print $2}' <<<"$out")
  rss=$(awk '/^rss_added_kb/{print $2}' <<<"$out")
done
find_us=$(median <"$tmp/find.ms")
lib_us=$(median <"$tmp/lib.ms")
# The library's time as find measures it: a whole process, start to end.
: >"$tmp/libproc.ms"
for _ in 1 2 3 4 5; do
  s=$(date +%s%N)
  "$lister" "$tmp/home/Pictures" >/dev/null
  e=$(date +%s%N)
  echo $(((e - s) / 1000)) >>"$tmp/libproc.ms"
done
libproc_us=$(median <"$tmp/libproc.ms")

# ---- 3. time to the first picture, as the user's own saver
start_display 1920x1080
# The program as installed: no settings file beside it.
mkdir -p "$tmp/bin"
ln -s "$tovrin" "$tmp/bin/tovrin"
# In order, no transition (an empty effect set): the figure is the start-up,
# not a transition's length.
personal_settings() {  # personal_settings HOME
  mkdir -p "$1/.config/tovrin"
  printf '[Set]\nImageInterval=30\nImageSequence=0\nuseeffects=\nMouseMove=1\nKeyboardPress=1\n[PictureFolders]\n%s=1\n' \
    "$1/Pictures" >"$1/.config/tovrin/tovrin.ini"
}
personal_settings "$tmp/home"
personal_settings "$tmp/ten"
first_picture() {  # first_picture HOME: "total after-map" in ms, median of 5
  local runs=()
  for _ in 1 2 3 4 5; do
    HOME="$1" XDG_CONFIG_HOME="$1/.config" first_pixel 960 540 "${SOLID[0]}" "$tmp/bin/tovrin" /s
    stop_run
    runs+=("$pixel_ms $((pixel_ms - mapped_ms))")
    sleep 0.3
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
read -r t10 m10 <<<"$(first_picture "$tmp/ten")"
read -r t100k m100k <<<"$(first_picture "$tmp/home")"

echo "== tovrin personal saver ($(nproc) cores)"
awk -v f="$find_us" -v l="$lib_us" -v p="$libproc_us" -v n="$files" 'BEGIN{
  printf "listing %d files in 1000 folders: find -type f %.1f ms; library %.1f ms in the process (%.2fx), %.1f ms as a whole process (%.2fx)\n",
         n, f / 1000, l / 1000, l / f, p / 1000, p / f }'
echo "resident memory the listed pictures add: $((rss / 1024)) MB ($rss kB for $files pictures)"
echo "first picture fully shown at 1920x1080, 10 pictures:      ${t10} ms after start (${m10} ms after the window was mapped)"
echo "first picture fully shown at 1920x1080, 100,000 pictures: ${t100k} ms after start (${m100k} ms after the window was mapped)"
