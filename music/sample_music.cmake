# Gives the sample saver in DIR its music: two short tunes made here with
# ffmpeg (an MP3 through LAME and an OGG through Vorbis) in DIR/sample/, listed
# in section "Music" of DIR/tovrin.002 with PlayMusic on. Without ffmpeg the
# sample stays silent.
find_program(FFMPEG ffmpeg)
if(NOT FFMPEG)
  message(STATUS "ffmpeg not found: the sample saver plays no music")
  return()
endif()
# A soft chord, then a two-note chime, each 8 seconds.
execute_process(
  COMMAND ${FFMPEG} -nostdin -loglevel error -y
    -f lavfi -i "sine=frequency=262:duration=8" -f lavfi -i "sine=frequency=330:duration=8"
    -f lavfi -i "sine=frequency=392:duration=8"
    -filter_complex "amix=inputs=3,afade=t=in:d=1,afade=t=out:st=7:d=1" -ac 2
    -c:a libmp3lame -b:a 128k "${DIR}/sample/tune.mp3"
  RESULT_VARIABLE rc1)
execute_process(
  COMMAND ${FFMPEG} -nostdin -loglevel error -y
    -f lavfi -i "sine=frequency=523:duration=8:beep_factor=2" -f lavfi -i "sine=frequency=659:duration=8"
    -filter_complex "amix=inputs=2,volume=0.7,afade=t=in:d=0.5,afade=t=out:st=7:d=1" -ac 2
    -c:a libvorbis "${DIR}/sample/chime.ogg"
  RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(WARNING "ffmpeg could not make the sample music: the sample saver plays none")
  return()
endif()
file(READ "${DIR}/tovrin.002" settings)
string(REPLACE "PlayMusic=0" "PlayMusic=1" settings "${settings}")
string(APPEND settings "[Music]\ntune.mp3=1\nchime.ogg=1\n")
file(WRITE "${DIR}/tovrin.002" "${settings}")
