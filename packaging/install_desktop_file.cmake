# Run at install time (cmake --install, CPack): writes the helper's desktop
# file with Exec= the helper as installed under the prefix chosen then, and
# installs it into <prefix>/<datadir>/applications. KWin lets only the program
# a desktop file names use its screenshot interface, so the path must be the
# installed helper's exactly.
#
# Set before: QUENLOR_LIBEXECDIR, QUENLOR_DATADIR (as GNUInstallDirs gives
# them), QUENLOR_DESKTOP_TEMPLATE, QUENLOR_DESKTOP_STAGE (a folder of the build
# tree).
if(IS_ABSOLUTE "${QUENLOR_LIBEXECDIR}")
  set(helper "${QUENLOR_LIBEXECDIR}/quenlor/quenlor-computer-use")
else()
  set(helper "${CMAKE_INSTALL_PREFIX}/${QUENLOR_LIBEXECDIR}/quenlor/quenlor-computer-use")
endif()
if(IS_ABSOLUTE "${QUENLOR_DATADIR}")
  set(applications "${QUENLOR_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${QUENLOR_DATADIR}/applications")
endif()
if(helper MATCHES "[\n\r]")
  message(FATAL_ERROR "The helper's path holds a line break: no desktop file can name it")
endif()

# The Exec key's quoting, as desktop entries have it: a path of plain
# characters as it is; any other in double quotes with ", `, $ and \ escaped,
# then \ escaped again for the string value, and % doubled.
if(helper MATCHES "^[A-Za-z0-9/._+-]+$")
  set(QUENLOR_HELPER_EXEC "${helper}")
else()
  string(REPLACE "\\" "\\\\" quoted "${helper}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(QUENLOR_HELPER_EXEC "\"${quoted}\"")
endif()
string(REPLACE "%" "%%" QUENLOR_HELPER_EXEC "${QUENLOR_HELPER_EXEC}")

configure_file("${QUENLOR_DESKTOP_TEMPLATE}"
  "${QUENLOR_DESKTOP_STAGE}/com.quenlor.app.computer-use.desktop" @ONLY)
file(INSTALL DESTINATION "${applications}" TYPE FILE
  FILES "${QUENLOR_DESKTOP_STAGE}/com.quenlor.app.computer-use.desktop")
