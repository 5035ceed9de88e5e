# The helper in a headless KDE Plasma compositor: KWin on Wayland with
# Xwayland, started once for the whole binary by with-kwin (one CTest entry;
# KWin takes seconds to start), with a Qt 5 and a GTK 3 app on native
# Wayland and a GTK 3 app on Xwayland.
find_package(nlohmann_json 3 REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(KWIN_E2E REQUIRED IMPORTED_TARGET dbus-1 atspi-2)

add_executable(test_kwin_e2e
  ${CMAKE_CURRENT_SOURCE_DIR}/kwin_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/kwin_e2e_support.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/wayland_e2e_support.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/atspi_e2e_support.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop_e2e_support.cc)
quenlor_warnings(test_kwin_e2e)
target_link_libraries(test_kwin_e2e PRIVATE qcu_platform_linux qcu_platform_kwin nlohmann_json::nlohmann_json
                      GTest::gtest GTest::gtest_main PNG::PNG PkgConfig::KWIN_E2E)
target_include_directories(test_kwin_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixture_app
                           ${PROJECT_SOURCE_DIR}/computer-use ${PROJECT_SOURCE_DIR}/tests/capture)
target_compile_definitions(test_kwin_e2e PRIVATE
  QUENLOR_FIXTURE_APP="$<TARGET_FILE:fixture-app>"
  QUENLOR_FIXTURE_X11_CLIENT="$<TARGET_FILE:fixture-x11-client>"
  QUENLOR_CLIENT="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quenlor-client"
  QUENLOR_HELPER="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quenlor-computer-use"
  QUENLOR_WAIT_A11Y="${CMAKE_CURRENT_SOURCE_DIR}/desktop_wait_a11y.py"
  QUENLOR_ATSPI_WALK="${CMAKE_CURRENT_SOURCE_DIR}/atspi_walk.py"
  QUENLOR_KWIN_CONTROL="${CMAKE_CURRENT_SOURCE_DIR}/kwin_control.py"
  QUENLOR_KWIN_IMPOSTOR="${CMAKE_CURRENT_SOURCE_DIR}/kwin_impostor.py"
  QUENLOR_KWIN_SCRIPT="${PROJECT_SOURCE_DIR}/computer-use/platform/wayland/kwin/windows.js"
  QUENLOR_QT5_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/qt5_fixture.py")
add_dependencies(test_kwin_e2e fixture-app fixture-x11-client)
foreach(program quenlor-client quenlor-computer-use)
  if(TARGET ${program})
    add_dependencies(test_kwin_e2e ${program})
  endif()
endforeach()
add_test(NAME kwin_e2e
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-kwin -- $<TARGET_FILE:test_kwin_e2e>)
# Alone: KWin's Xwayland picks an X display number of its own, which another
# test's X server may be choosing at the same moment.
set_tests_properties(kwin_e2e PROPERTIES LABELS e2e TIMEOUT 240 RUN_SERIAL TRUE)
