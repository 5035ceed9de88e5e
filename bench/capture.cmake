# Benchmark of window capture under a headless X server; run it through
# bench/capture-bench.
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
add_executable(bench_capture ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cc
                             ${CMAKE_CURRENT_LIST_DIR}/capture_first_shot.cc
                             ${CMAKE_CURRENT_LIST_DIR}/png_reference.cc)
quenlor_warnings(bench_capture)
target_include_directories(bench_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests/capture)
target_link_libraries(bench_capture PRIVATE qcu_capture qcu_platform_linux qcu_fakes X11::X11
                                            PNG::PNG PkgConfig::PIXMAN)
