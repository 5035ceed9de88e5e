# Round trips over the real session socket, against a bare Unix-socket echo.
add_executable(bench_session ${CMAKE_CURRENT_LIST_DIR}/session_bench.cc)
quenlor_warnings(bench_session)
target_link_libraries(bench_session PRIVATE quenlor_parent benchmark::benchmark)
target_compile_definitions(bench_session PRIVATE
  QUENLOR_HELPER="$<TARGET_FILE:quenlor-computer-use>")
add_dependencies(bench_session quenlor-computer-use)
