#!/usr/bin/env bash
# Figures of the background music, printed as ratios and times:
#  1. decoding an MP3 into a WAV file through libmpegdll.so (device 2) against
#     `mpg123 -w` on the same file (farm-bench --vs, paired runs);
#  2. CPU use while an MP3 plays to the default output (a private PulseAudio
#     server with a null sink), as CPU seconds per second of playing;
#  3. how late TMPEGPlayer notices the end of play with the playlist's
#     1000 ms timer.
#
#   bench/music_bench.sh [BUILD_DIR]     (default: build; needs mpegdll-play,
#                                         mpegdll and music_latency built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
play=$build/mpegdll/mpegdll-play
latency=$build/music/music_latency
libdir=$build/lib/tovrin
for f in "$play" "$latency" "$libdir/libmpegdll.so"; do
  [ -e "$f" ] || { echo "music_bench: $f is missing: build mpegdll-play, mpegdll, music_latency" >&2; exit 2; }
done

. "$root/tests/harness/harness.sh"
harness_begin music-bench
work=$tmp

# A 3-minute stereo track at 44.1 kHz, 192 kbit/s, and a 10-second one.
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=180" -f lavfi \
  -i "anoisesrc=duration=180:amplitude=0.1" -filter_complex amix=inputs=2 -ac 2 \
  -c:a libmp3lame -b:a 192k "$work/song.mp3"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=10" -ac 2 \
  -c:a libmp3lame -b:a 192k "$work/ten.mp3"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=2" -ac 2 \
  -c:a libmp3lame -b:a 128k "$work/two.mp3"

echo "== 1. decode a 180 s MP3 to WAV: libmpegdll.so (A) vs mpg123 -w (B)"
farm-bench -n 7 --vs "mpg123 -q -w $work/b.wav $work/song.mp3" -- \
  "$play" -w "$work/a.wav" "$work/song.mp3"
echo "(real-time multiple = 180 s / the median wall time above)"
# Both write a 44-byte header: the samples after it should be the same.
if [ -s "$work/a.wav" ] && [ -s "$work/b.wav" ] &&
  cmp -s <(tail -c +45 "$work/a.wav") <(tail -c +45 "$work/b.wav"); then
  echo "the two WAV files hold the same samples"
else
  echo "note: the two WAV files differ: $(stat -c %s "$work/a.wav" "$work/b.wav" | tr '\n' ' ')bytes"
fi

echo "== 2. CPU while a 10 s MP3 plays to the default output (private PulseAudio null sink)"
export XDG_RUNTIME_DIR=$work/runtime
start_pulse || { echo "music_bench: no private PulseAudio server" >&2; exit 2; }
farm-bench -n 3 --timeout 120 -- "$play" "$work/ten.mp3"
echo "(CPU share of one core = median cpu / median wall above; the stream lasts 10 s)"

echo "== 3. end of play noticed by TMPEGPlayer (TimerFreq 1000), a 2 s MP3, 5 runs"
QT_QPA_PLATFORM=offscreen "$latency" "$libdir" "$work/two.mp3" 5 1000
