# What one observation costs a model through quenlor-mcp, before and after
# the compact rendering and the screenshot density. Run it through
# bench/mcp-observation, which starts a headless desktop and the apps.
add_executable(bench_mcp_observation ${CMAKE_CURRENT_LIST_DIR}/mcp_observation_bench.cc
               ${CMAKE_CURRENT_LIST_DIR}/mcp_text_before.cc ${CMAKE_CURRENT_LIST_DIR}/token_estimate.cc)
quenlor_warnings(bench_mcp_observation)
target_link_libraries(bench_mcp_observation PRIVATE quenlor_mcp)
