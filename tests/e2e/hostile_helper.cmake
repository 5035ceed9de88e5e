# The real helper, and quenlor-mcp in front of it, against hostile apps of our
# own (hostile_atspi_app.py) whose windows would make replies huge. Inside
# with-desktop --a11y.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --a11y --)
quenlor_test(test_hostile_helper
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hostile_helper_test.cc
  LIBS quenlor_parent nlohmann_json::nlohmann_json
  LABELS e2e TIMEOUT 240)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_compile_definitions(test_hostile_helper PRIVATE
  QUENLOR_HELPER="$<TARGET_FILE:quenlor-computer-use>"
  QUENLOR_MCP="$<TARGET_FILE:quenlor-mcp>"
  QUENLOR_HOSTILE_APP="${CMAKE_CURRENT_SOURCE_DIR}/hostile_atspi_app.py")
add_dependencies(test_hostile_helper quenlor-computer-use quenlor-mcp)
