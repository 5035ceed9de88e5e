# The accessibility adapter against hostile apps of our own
# (hostile_atspi_app.py): chosen bus addresses, trees that reach into other
# apps, slow answers and fan-out. Inside with-desktop --a11y.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --a11y --)
quenlor_test(test_atspi_hostile
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/atspi_hostile_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/atspi_e2e_support.cc
  LIBS qcu_platform_linux qcu_inspect qcu_fakes nlohmann_json::nlohmann_json
       PkgConfig::ATSPI_E2E
  LABELS e2e TIMEOUT 90)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_include_directories(test_atspi_hostile PRIVATE ${PROJECT_SOURCE_DIR}/computer-use)
target_compile_definitions(test_atspi_hostile PRIVATE
  QUENLOR_ATSPI_WALK="${CMAKE_CURRENT_SOURCE_DIR}/atspi_walk.py"
  QUENLOR_HOSTILE_APP="${CMAKE_CURRENT_SOURCE_DIR}/hostile_atspi_app.py")
