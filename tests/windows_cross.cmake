# The Windows artefacts, cross-built with mingw-w64 (warnings as errors) on
# every test run: the program for i686 and x86-64, and for i686 the driver,
# whose imports are then checked. A missing cross compiler fails the build
# tests (scripts/install-deps.sh installs it).
set(ORV_CROSS_BUILD ${PROJECT_SOURCE_DIR}/scripts/windows-cross-build.sh)

foreach(arch i686 x86_64)
  set(ORV_WINDOWS_${arch} ${CMAKE_BINARY_DIR}/windows-${arch})
  add_test(NAME windows_build_${arch} COMMAND ${ORV_CROSS_BUILD} ${arch} ${PROJECT_SOURCE_DIR} ${ORV_WINDOWS_${arch}})
  # Alone: a build takes every core, which would starve the tests that keep
  # real time (UDP links, echo tests) if they ran beside it.
  set_tests_properties(windows_build_${arch} PROPERTIES FIXTURES_SETUP windows_${arch} TIMEOUT 1800 RUN_SERIAL TRUE
    ENVIRONMENT "ORV_CROSS_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
endforeach()

add_test(NAME windows_driver_imports
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-driver-imports.sh ${ORV_WINDOWS_i686}/driver/windows/OrvaneDrive.sys)
set_tests_properties(windows_driver_imports PROPERTIES FIXTURES_REQUIRED windows_i686)

# Both programs' board tests on the built-in bench under Wine, each in a Wine
# prefix of its own, against the Linux program's lines: the x86-64 one and the
# i686 one (wine32, as a 32-bit process in a 64-bit prefix).
add_test(NAME windows_wine_bd_level
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-bd-level.sh ${ORV_WINDOWS_x86_64}/src/orvdiag.exe $<TARGET_FILE:orvdiag>)
add_test(NAME windows_wine_bd_level_i686
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-bd-level.sh ${ORV_WINDOWS_i686}/src/orvdiag.exe $<TARGET_FILE:orvdiag>)
# Alone as well: starting Wine takes both cores for a few seconds.
set_tests_properties(windows_wine_bd_level PROPERTIES FIXTURES_REQUIRED windows_x86_64 TIMEOUT 900 RUN_SERIAL TRUE)
set_tests_properties(windows_wine_bd_level_i686 PROPERTIES FIXTURES_REQUIRED windows_i686 TIMEOUT 900 RUN_SERIAL TRUE)

# The Windows system units' own tests (safe files, locks, process liveness,
# file access), under Wine.
add_test(NAME windows_wine_unit_tests
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${ORV_WINDOWS_x86_64}/tests/windows/orv_windows_tests.exe)
set_tests_properties(windows_wine_unit_tests PROPERTIES FIXTURES_REQUIRED windows_x86_64 TIMEOUT 900 RUN_SERIAL TRUE)

# The window program's frame (Startup Parameters, the main window, About,
# message boxes) driven through its controls under Wine on a virtual X
# display, its "BD Level" against the Linux program's lines: the x86-64 build
# and the i686 one (wine32).
foreach(arch x86_64 i686)
  add_test(NAME windows_wine_gui_${arch}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-gui-tests.sh ${ORV_WINDOWS_${arch}}/tests/windows/orv_wingui_tests.exe $<TARGET_FILE:orvdiag>)
  set_tests_properties(windows_wine_gui_${arch} PROPERTIES FIXTURES_REQUIRED windows_${arch} TIMEOUT 900 RUN_SERIAL TRUE)
endforeach()
