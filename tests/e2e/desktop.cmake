# The Linux desktop end to end: the GTK fixture app, the X11 running-apps
# adapter against a real X server, and the helper through the client on a
# headless desktop with an accessibility bus. Every test runs inside
# with-desktop, which starts and stops its own Xvfb (and buses).
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
find_package(nlohmann_json 3 REQUIRED)
find_package(PNG REQUIRED)
find_package(X11 REQUIRED)

set(QUENLOR_WITH_DESKTOP ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop)

add_executable(fixture-app ${CMAKE_CURRENT_SOURCE_DIR}/fixture_app/fixture_app.c)
set_target_properties(fixture-app PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_compile_options(fixture-app PRIVATE -Wall -Wextra ${QUENLOR_WERROR_FLAG})
target_link_libraries(fixture-app PRIVATE PkgConfig::GTK3)

# A plain X client with no accessibility support: apps without a tree, and
# windows that claim another process's pid.
add_executable(fixture-x11-client ${CMAKE_CURRENT_SOURCE_DIR}/fixture_x11_client/x11_client.c)
set_target_properties(fixture-x11-client PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_compile_options(fixture-x11-client PRIVATE -Wall -Wextra -Werror)
target_link_libraries(fixture-x11-client PRIVATE X11::X11)

# gtest_discover_tests runs the test binaries (listing and each test) through
# the target's emulator; the variable sets it for the targets made meanwhile.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENLOR_WITH_DESKTOP} --)
file(GLOB running_apps_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop_running_apps*_test.cc)
quenlor_test(test_desktop_running_apps
  SOURCES ${running_apps_sources} ${CMAKE_CURRENT_SOURCE_DIR}/window_manager.cc
  LIBS qcu_platform_linux X11::X11
  LABELS e2e TIMEOUT 60)
target_include_directories(test_desktop_running_apps PRIVATE ${PROJECT_SOURCE_DIR}/computer-use)

set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENLOR_WITH_DESKTOP} --a11y --)
file(GLOB desktop_e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/desktop_e2e*.cc)
quenlor_test(test_desktop_e2e
  SOURCES ${desktop_e2e_sources}
  LIBS nlohmann_json::nlohmann_json PNG::PNG X11::X11
  LABELS e2e TIMEOUT 180)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_include_directories(test_desktop_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixture_app)
target_compile_definitions(test_desktop_e2e PRIVATE
  QUENLOR_FIXTURE_APP="$<TARGET_FILE:fixture-app>"
  QUENLOR_FIXTURE_X11_CLIENT="$<TARGET_FILE:fixture-x11-client>"
  QUENLOR_CLIENT="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quenlor-client"
  QUENLOR_WAIT_A11Y="${CMAKE_CURRENT_SOURCE_DIR}/desktop_wait_a11y.py")
add_dependencies(test_desktop_e2e fixture-app fixture-x11-client)
foreach(program quenlor-client quenlor-computer-use)
  if(TARGET ${program})
    add_dependencies(test_desktop_e2e ${program})
  endif()
endforeach()
