# Benchmark of the Fn key helper: latency from a keyboard record to its line.
add_executable(bench_fn_key_latency ${CMAKE_CURRENT_LIST_DIR}/fn_key_latency_bench.cc)
quenlor_warnings(bench_fn_key_latency)
target_link_libraries(bench_fn_key_latency PRIVATE qfk_core qfk_linux benchmark::benchmark)
