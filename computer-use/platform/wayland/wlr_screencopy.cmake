# The screen-copy capture for wlroots compositors. Protocol code is generated
# at build time by wayland-scanner from the XML of the system's packages
# (xdg-output from wayland-protocols; wlr-screencopy from /usr/share/wlr-protocols
# where a package installs it, else the copy beside this file).
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_check_modules(WLR_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
find_file(WLR_SCREENCOPY_XML wlr-screencopy-unstable-v1.xml
  PATHS /usr/share/wlr-protocols/unstable
        ${CMAKE_CURRENT_LIST_DIR}/protocol
  NO_DEFAULT_PATH REQUIRED)

set(wayland_generated ${CMAKE_CURRENT_BINARY_DIR}/wayland-generated)
file(MAKE_DIRECTORY ${wayland_generated})
set(wayland_protocol_sources)
foreach(entry
    "xdg-output-unstable-v1|${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml"
    "wlr-screencopy-unstable-v1|${WLR_SCREENCOPY_XML}")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 stem)
  list(GET parts 1 xml)
  add_custom_command(
    OUTPUT ${wayland_generated}/${stem}-client-protocol.h ${wayland_generated}/${stem}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${wayland_generated}/${stem}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${wayland_generated}/${stem}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  list(APPEND wayland_protocol_sources
    ${wayland_generated}/${stem}-client-protocol.h ${wayland_generated}/${stem}-protocol.c)
endforeach()

# Generated code keeps the scanner's own style: no warning set of ours.
add_library(qcu_wayland_protocols STATIC ${wayland_protocol_sources})
target_include_directories(qcu_wayland_protocols PUBLIC ${wayland_generated})
target_link_libraries(qcu_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)

# Listed by name: other Wayland adapters share this folder.
set(wlr_capture_sources
  ${CMAKE_CURRENT_LIST_DIR}/wayland_socket.cc
  ${CMAKE_CURRENT_LIST_DIR}/wayland_link.cc
  ${CMAKE_CURRENT_LIST_DIR}/screencopy_buffer.cc
  ${CMAKE_CURRENT_LIST_DIR}/wlr_screencopy.cc
  ${CMAKE_CURRENT_LIST_DIR}/capture_region.cc
  ${CMAKE_CURRENT_LIST_DIR}/window_cover.cc
  ${CMAKE_CURRENT_LIST_DIR}/wlr_screen_capture.cc)
add_library(qcu_platform_wlr_capture STATIC ${wlr_capture_sources})
quenlor_warnings(qcu_platform_wlr_capture)
target_include_directories(qcu_platform_wlr_capture PUBLIC ${QUENLOR_INCLUDE_ROOT})
target_link_libraries(qcu_platform_wlr_capture
  PUBLIC qcu_platform PkgConfig::WLR_PIXMAN
  PRIVATE qcu_wayland_protocols qcu_platform_linux PkgConfig::WAYLAND_CLIENT)
