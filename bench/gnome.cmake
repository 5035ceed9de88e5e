# Benchmark of the GNOME Shell window source; run it through bench/gnome-bench.
# It gets an extension copy of its own that admits this program.
add_executable(bench_gnome ${CMAKE_CURRENT_LIST_DIR}/gnome_bench.cc)
quenlor_warnings(bench_gnome)
target_link_libraries(bench_gnome PRIVATE qcu_platform_gnome qcu_platform_linux)
set(bench_extension ${CMAKE_BINARY_DIR}/bench-gnome-extension/${QUENLOR_GNOME_EXTENSION_UUID})
set(extension_source ${PROJECT_SOURCE_DIR}/computer-use/platform/wayland/gnome/extension)
add_custom_command(TARGET bench_gnome POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DEXTENSION_SOURCE=${extension_source}
          -DEXTENSION_DIR=${bench_extension} -DEXTENSION_UUID=${QUENLOR_GNOME_EXTENSION_UUID}
          -DEXTENSION_FORM=legacy -DEXTENSION_HELPER=$<TARGET_FILE:bench_gnome>
          -P ${extension_source}/write_extension.cmake
  VERBATIM)
