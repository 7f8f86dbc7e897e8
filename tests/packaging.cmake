# The manual pages and orvdiag's bash completion against the programs' --help
# (the build makes them in packaging/), and the Debian packages end to end.
set(ORV_PACKAGING_BUILD ${CMAKE_BINARY_DIR}/packaging)
add_test(NAME help_sources_orvdiag
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/help_sources_test.sh $<TARGET_FILE:orvdiag>
          ${ORV_PACKAGING_BUILD}/orvdiag.1 ${ORV_PACKAGING_BUILD}/orvdiag.bash-completion)
add_test(NAME help_sources_orvdiag_gui
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/help_sources_test.sh $<TARGET_FILE:orvdiag-gui>
          ${ORV_PACKAGING_BUILD}/orvdiag-gui.1)
set_tests_properties(help_sources_orvdiag help_sources_orvdiag_gui PROPERTIES TIMEOUT 300)

# Builds the packages from this build (no build of its own), runs lintian,
# installs them on this machine, has DKMS build the module for Debian's
# kernel, and purges them: as root only (else skipped). Alone: lintian and
# the module's build take the cores, and apt-get the dpkg lock.
add_test(NAME debian_packages
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/packages_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
          ${CMAKE_BINARY_DIR}/packages-test)
set_tests_properties(debian_packages PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE)
