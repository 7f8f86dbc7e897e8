# The Windows artefacts, cross-built with mingw-w64 on every test run.
set(ORV_CROSS_BUILD ${PROJECT_SOURCE_DIR}/scripts/windows-cross-build.sh)
set(ORV_WINDOWS_I686 ${CMAKE_BINARY_DIR}/windows-i686)

add_test(NAME windows_driver_build
  COMMAND ${ORV_CROSS_BUILD} i686 ${PROJECT_SOURCE_DIR} ${ORV_WINDOWS_I686} OrvaneDrive)
add_test(NAME windows_driver_imports
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-driver-imports.sh ${ORV_WINDOWS_I686}/driver/windows/OrvaneDrive.sys)

set_tests_properties(windows_driver_build PROPERTIES FIXTURES_SETUP windows_i686 TIMEOUT 900
  ENVIRONMENT "ORV_CROSS_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
set_tests_properties(windows_driver_imports PROPERTIES FIXTURES_REQUIRED windows_i686)
