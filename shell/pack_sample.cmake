# Packs DIR/tovrin.002 and every picture of DIR/sample into OUT with PACK,
# from PLAYER. A script so that file names with blanks stay whole.
file(GLOB pictures LIST_DIRECTORIES false "${DIR}/sample/*")
list(SORT pictures)
set(args --player "${PLAYER}" --settings "${DIR}/tovrin.002" --out "${OUT}")
foreach(p IN LISTS pictures)
  list(APPEND args --member "${p}")
endforeach()
execute_process(COMMAND "${PACK}" ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tovrin-pack failed (${rc})")
endif()
