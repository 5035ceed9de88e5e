# The accessibility adapter and the helper against GTK 4 and Qt 5 fixture apps
# (Python, tests/e2e/toolkit_apps) on a headless desktop with an
# accessibility bus, also under window managers (toolkits_wm_test.cc); every
# test runs inside with-desktop --a11y.
find_package(nlohmann_json 3 REQUIRED)
find_package(PNG REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(TOOLKITS_E2E REQUIRED IMPORTED_TARGET dbus-1 atspi-2)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --a11y --)
quenlor_test(test_toolkits_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/toolkits_e2e_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/toolkits_wm_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/atspi_e2e_support.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/desktop_e2e_support.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/window_manager.cc
  LIBS qcu_platform_linux nlohmann_json::nlohmann_json PkgConfig::TOOLKITS_E2E X11::X11 PNG::PNG
  LABELS e2e TIMEOUT 180)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_include_directories(test_toolkits_e2e PRIVATE ${PROJECT_SOURCE_DIR}/computer-use
                           ${PROJECT_SOURCE_DIR}/tests/capture)
target_compile_definitions(test_toolkits_e2e PRIVATE
  QUENLOR_ATSPI_WALK="${CMAKE_CURRENT_SOURCE_DIR}/atspi_walk.py"
  QUENLOR_FIXTURE_APP="$<TARGET_FILE:fixture-app>"
  QUENLOR_CLIENT="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quenlor-client"
  QUENLOR_WAIT_A11Y="${CMAKE_CURRENT_SOURCE_DIR}/desktop_wait_a11y.py"
  QUENLOR_GTK4_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/gtk4_fixture.py"
  QUENLOR_QT5_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/qt5_fixture.py")
add_dependencies(test_toolkits_e2e fixture-app)
foreach(program quenlor-client quenlor-computer-use)
  if(TARGET ${program})
    add_dependencies(test_toolkits_e2e ${program})
  endif()
endforeach()
