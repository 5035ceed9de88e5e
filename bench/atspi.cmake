# The window state through the AT-SPI adapter against running GTK apps,
# compared with an independent Python walk. Run it through
# bench/atspi_bench.sh, which starts a headless desktop and the apps.
pkg_check_modules(ATSPI_BENCH_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)

add_executable(atspi-large-window ${CMAKE_CURRENT_LIST_DIR}/atspi_large_window.c)
set_target_properties(atspi-large-window PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_compile_options(atspi-large-window PRIVATE -Wall -Wextra ${QUENLOR_WERROR_FLAG})
target_link_libraries(atspi-large-window PRIVATE PkgConfig::ATSPI_BENCH_GTK)

add_executable(bench_atspi ${CMAKE_CURRENT_LIST_DIR}/atspi_bench.cc)
quenlor_warnings(bench_atspi)
target_link_libraries(bench_atspi PRIVATE qcu_inspect qcu_platform_linux qcu_fakes)
target_include_directories(bench_atspi PRIVATE ${PROJECT_SOURCE_DIR}/computer-use)
