#!/bin/sh
# Makes the test audio into the folder $1: short MP3s in the common layouts,
# a long one, an OGG, a WAV, and small seeds for the fuzz target.
. "$(dirname "$0")/tone_fixtures.sh"
gen sine.mp3 1.5 440 2 44100 -c:a libmp3lame -b:a 128k
gen mono.mp3 1 660 1 22050 -c:a libmp3lame -b:a 48k
gen long.mp3 60 330 2 44100 -c:a libmp3lame -b:a 96k
gen tone.ogg 1 550 2 44100 -c:a libvorbis
gen tone.wav 1 770 2 44100 -c:a pcm_s16le
gen layer2.mp2 0.3 500 2 32000 -c:a mp2
gen short.mp3 0.2 880 1 16000 -c:a libmp3lame -b:a 32k
# Short tracks for the playlist tests.
gen a.mp3 0.6 440 2 44100 -c:a libmp3lame -b:a 96k
gen b.ogg 1.5 550 2 44100 -c:a libvorbis
# The media player's backend may drop the first half second or so of a file:
# its tracks are longer.
gen c.wav 1.5 660 2 44100 -c:a pcm_s16le
touch done
