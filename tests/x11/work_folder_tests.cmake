# The work folder, the end of a run and several savers at once, with the real
# program: under a private Xvfb, in the password change, and as xscreensaver's
# display mode on several monitors. Included once every program target exists.
if(NOT TOVRIN_BUILD_TESTS OR NOT TARGET tovrin)
  return()
endif()
set(tovrin_work_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
add_test(NAME work_folder_x11
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/work_folder_test.sh
          $<TARGET_FILE:tovrin> $<TARGET_FILE:tovrin-sample> $<TARGET_FILE:tovrin-pack>)
add_test(NAME xscreensaver_monitors_x11
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/xscreensaver_monitors_test.sh
          ${CMAKE_BINARY_DIR}/saver/tovrin-sample-saver)
set_tests_properties(work_folder_x11 xscreensaver_monitors_x11 PROPERTIES
  LABELS "x11;shell"
  SKIP_RETURN_CODE 77
  TIMEOUT 300
  ENVIRONMENT "${tovrin_work_env}")
if(TARGET password_module_hang)
  add_test(NAME change_signal
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/change_signal_test.sh
            ${CMAKE_BINARY_DIR}/saver/tovrin-sample-saver $<TARGET_FILE:password_module_hang>)
  set_tests_properties(change_signal PROPERTIES
    LABELS "password;shell"
    TIMEOUT 120
    ENVIRONMENT "${tovrin_work_env}")
endif()
