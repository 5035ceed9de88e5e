# Benchmarks of the inspection service: the deny list and the element walk.
add_executable(bench_never_list ${CMAKE_CURRENT_LIST_DIR}/never_list_bench.cc)
quenlor_warnings(bench_never_list)
target_link_libraries(bench_never_list PRIVATE qcu_inspect qcu_fakes benchmark::benchmark)

add_executable(bench_walk ${CMAKE_CURRENT_LIST_DIR}/walk_bench.cc)
quenlor_warnings(bench_walk)
target_link_libraries(bench_walk PRIVATE qcu_inspect qcu_fakes benchmark::benchmark)
