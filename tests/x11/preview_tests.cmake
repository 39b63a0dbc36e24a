# The saver inside other programs' windows, under a private Xvfb: the
# preview forms in a host window made by host_window, and the display mode
# driven by xscreensaver's daemon. Included once every program target exists.
if(NOT TOVRIN_BUILD_TESTS OR NOT TARGET tovrin)
  return()
endif()
find_package(X11 REQUIRED)
add_executable(host_window ${CMAKE_CURRENT_LIST_DIR}/host_window.c)
target_link_libraries(host_window PRIVATE X11::X11)

tovrin_add_script_test(preview_x11 SCRIPT tests/x11/preview_test.sh TIMEOUT 300
  LABELS x11 preview ARGS $<TARGET_FILE:tovrin> $<TARGET_FILE:host_window>)
tovrin_add_script_test(xscreensaver_x11 SCRIPT tests/x11/xscreensaver_test.sh TIMEOUT 300
  LABELS x11 preview ARGS ${CMAKE_BINARY_DIR}/saver/tovrin-sample-saver)
include(${CMAKE_CURRENT_LIST_DIR}/work_folder_tests.cmake)
