#!/bin/sh
# Makes the media player's test audio into the folder $1: one short tone in
# each format the player takes, in layouts that need converting (mono, 5.1,
# 8-bit, float, 96 kHz), and damaged WAV files.
. "$(dirname "$0")/../mpegdll/tone_fixtures.sh"
gen tone.opus 1 440 2 48000 -c:a libopus -b:a 64k
gen tone.flac 1 440 2 96000 -c:a flac -sample_fmt s32
gen tone.m4a 1 440 2 44100 -c:a aac -b:a 96k
gen tone.aac 1 440 2 44100 -c:a aac -b:a 96k -f adts
gen tone.wma 1 440 2 44100 -c:a wmav2 -b:a 96k
gen tone.oga 1 440 2 44100 -c:a flac -f ogg
gen mono.wav 1 440 1 22050 -c:a pcm_s16le
gen surround.flac 1 440 6 48000 -c:a flac
gen u8.wav 1 440 2 44100 -c:a pcm_u8
gen float.wav 1 440 2 44100 -c:a pcm_f32le
# A WAV file whose header lies: a data size far beyond the file, a sample
# rate of 0, a format chunk of 4 GB.
patch() {  # patch FILE OFFSET VALUE: a 32-bit little-endian value written there
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) \
    $(($3 >> 24 & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
gen long-data.wav 1 440 2 44100 -c:a pcm_s16le -bitexact
patch long-data.wav 40 2147483632
gen rate0.wav 1 440 2 44100 -c:a pcm_s16le -bitexact
patch rate0.wav 24 0
gen huge-fmt.wav 1 440 2 44100 -c:a pcm_s16le -bitexact
patch huge-fmt.wav 16 4294967280
touch done
