# Service mode end to end: the real quenlor-computer-use in a private
# directory, this test program as its parent and client. No display needed.
file(GLOB service_e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/service_*_test.cc)
quenlor_test(test_service_e2e
  SOURCES ${service_e2e_sources}
  LIBS quenlor_parent quenlor_client_requests
  LABELS e2e TIMEOUT 120)
target_compile_definitions(test_service_e2e PRIVATE
  QUENLOR_HELPER="$<TARGET_FILE:quenlor-computer-use>"
  QUENLOR_CLIENT="$<TARGET_FILE:quenlor-client>")
add_dependencies(test_service_e2e quenlor-computer-use quenlor-client)
