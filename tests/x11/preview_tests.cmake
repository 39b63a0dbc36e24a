# The saver inside other programs' windows, under a private Xvfb: the
# preview forms in a host window made by host_window, the display mode in
# xscreensaver's window, and the daemon itself driving the sample saver.
# Included once every program target exists.
if(NOT TOVRIN_BUILD_TESTS OR NOT TARGET tovrin)
  return()
endif()
find_package(X11 REQUIRED)
add_executable(host_window ${CMAKE_CURRENT_LIST_DIR}/host_window.c)
target_link_libraries(host_window PRIVATE X11::X11)

set(tovrin_x11_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
add_test(NAME preview_x11
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/preview_test.sh
          $<TARGET_FILE:tovrin> $<TARGET_FILE:host_window>)
add_test(NAME xscreensaver_x11
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/xscreensaver_test.sh
          ${CMAKE_BINARY_DIR}/saver/tovrin-sample-saver)
set_tests_properties(preview_x11 xscreensaver_x11 PROPERTIES
  LABELS "x11;preview"
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "${tovrin_x11_env}")
include(${CMAKE_CURRENT_LIST_DIR}/work_folder_tests.cmake)
