# The probe end to end: the real helper binary run the way its parent runs
# it, with no display and no session bus, as on a CI machine.
find_package(nlohmann_json 3 REQUIRED)

unset(CMAKE_CROSSCOMPILING_EMULATOR)
quenlor_test(test_probe_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/probe_e2e_test.cc
  LIBS nlohmann_json::nlohmann_json
  LABELS e2e TIMEOUT 60)
target_compile_definitions(test_probe_e2e PRIVATE
  QUENLOR_HELPER="$<TARGET_FILE:quenlor-computer-use>")
add_dependencies(test_probe_e2e quenlor-computer-use)
