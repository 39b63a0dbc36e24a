# tovrin_helper_program(NAME SOURCE MISSING MODULE...): builds the small C
# program NAME from SOURCE against the pkg-config MODULEs, or, when one is
# missing, says MISSING and leaves it out. Sets NAME_TESTS in the caller:
# true once the program is built and the tests that run the real program
# with it can be registered (tests on, the program and the sample saver
# built).
include_guard(GLOBAL)

function(tovrin_helper_program name source missing)
  set(${name}_TESTS FALSE PARENT_SCOPE)
  pkg_check_modules(${name}_deps IMPORTED_TARGET ${ARGN})
  if(NOT ${name}_deps_FOUND)
    message(STATUS "${missing}")
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE PkgConfig::${name}_deps)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  if(TOVRIN_BUILD_TESTS AND TARGET tovrin AND TARGET tovrin-sample)
    set(${name}_TESTS TRUE PARENT_SCOPE)
  endif()
endfunction()
