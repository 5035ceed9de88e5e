# The Debian package: built with CPack from this build tree into a temporary
# directory, unpacked with dpkg-deb -x, and its programs run from there.
add_test(NAME package_unpacked
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package_unpacked PROPERTIES LABELS "e2e;package" TIMEOUT 300)

# cmake --install into prefixes chosen at install time: the helper's desktop
# file and the GNOME Shell extension name the helper installed there.
add_test(NAME install_prefix
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install_prefix PROPERTIES LABELS "e2e;package" TIMEOUT 120)
