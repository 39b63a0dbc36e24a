# The work folder, the end of a run and several savers at once, with the real
# program: under a private Xvfb, in the password change, and as xscreensaver's
# display mode on several monitors; and the harness's own example (see
# tests/README.md). Included once every program target exists.
if(NOT TOVRIN_BUILD_TESTS OR NOT TARGET tovrin)
  return()
endif()
tovrin_add_script_test(work_folder_x11 SCRIPT tests/x11/work_folder_test.sh TIMEOUT 300
  LABELS x11 shell
  ARGS $<TARGET_FILE:tovrin> $<TARGET_FILE:tovrin-sample> $<TARGET_FILE:tovrin-pack>)
tovrin_add_script_test(xscreensaver_monitors_x11 SCRIPT tests/x11/xscreensaver_monitors_test.sh
  TIMEOUT 300 LABELS x11 shell ARGS ${CMAKE_BINARY_DIR}/saver/tovrin-sample-saver)
tovrin_add_script_test(flat_picture_x11 SCRIPT tests/x11/flat_picture_test.sh TIMEOUT 120
  LABELS x11 shell ARGS $<TARGET_FILE:tovrin> $<TARGET_FILE:tovrin-sample>)
# The user's own saver with phone photos (HEIC, AVIF, JPEG XL, a HEIC named .jpg).
tovrin_add_script_test(phone_photos_x11 SCRIPT tests/x11/phone_photos_test.sh TIMEOUT 120
  LABELS x11 shell ARGS $<TARGET_FILE:tovrin>)
if(TARGET password_module_hang)
  tovrin_add_script_test(change_signal SCRIPT tests/x11/change_signal_test.sh TIMEOUT 120
    LABELS password shell
    ARGS ${CMAKE_BINARY_DIR}/saver/tovrin-sample-saver $<TARGET_FILE:password_module_hang>)
endif()
