# quenlor-mcp end to end with the official MCP TypeScript SDK client on a
# headless desktop. scripts/setup installs the client's packages into
# mcp_client/; without them the test reports itself skipped.
find_program(QUENLOR_NODE node)
if(QUENLOR_NODE)
  add_test(NAME mcp_sdk_e2e
    COMMAND ${QUENLOR_WITH_DESKTOP} --a11y -- ${QUENLOR_NODE}
            ${CMAKE_CURRENT_SOURCE_DIR}/mcp_client/mcp_e2e.mjs
            $<TARGET_FILE:quenlor-mcp> $<TARGET_FILE:fixture-app>
            ${CMAKE_CURRENT_SOURCE_DIR}/desktop_wait_a11y.py)
  set_tests_properties(mcp_sdk_e2e PROPERTIES LABELS e2e TIMEOUT 240 SKIP_RETURN_CODE 77)
else()
  message(STATUS "node not found: the MCP end-to-end test is left out (scripts/setup installs it)")
endif()
