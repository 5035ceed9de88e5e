# The accessibility adapter against real GTK apps (gtk3-widget-factory,
# gtk3-demo and the fixture app) on a headless desktop with an accessibility
# bus, compared with per-element reads and with an independent walk through
# the system's AT-SPI library (atspi_walk.py). Every test runs inside
# with-desktop --a11y, which starts and stops its own Xvfb and buses.
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(ATSPI_E2E REQUIRED IMPORTED_TARGET dbus-1 atspi-2)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --a11y --)
quenlor_test(test_atspi_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/atspi_e2e_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/atspi_e2e_support.cc
  LIBS qcu_platform_linux nlohmann_json::nlohmann_json PkgConfig::ATSPI_E2E
  LABELS e2e TIMEOUT 240)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_include_directories(test_atspi_e2e PRIVATE
  ${PROJECT_SOURCE_DIR}/computer-use ${CMAKE_CURRENT_SOURCE_DIR}/fixture_app)
target_compile_definitions(test_atspi_e2e PRIVATE
  QUENLOR_ATSPI_WALK="${CMAKE_CURRENT_SOURCE_DIR}/atspi_walk.py"
  QUENLOR_FIXTURE_APP="$<TARGET_FILE:fixture-app>")
add_dependencies(test_atspi_e2e fixture-app)
