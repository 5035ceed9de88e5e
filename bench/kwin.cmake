# One window screenshot in a headless KWin session against KWin's screenshot
# interface alone; run it through bench/kwin-capture. It shows the GTK
# fixture app, built with the end-to-end tests.
if(TARGET fixture-app)
  add_executable(bench_kwin_capture ${CMAKE_CURRENT_LIST_DIR}/kwin_capture_bench.cc)
  quenlor_warnings(bench_kwin_capture)
  target_link_libraries(bench_kwin_capture PRIVATE qcu_capture qcu_platform_linux
                        qcu_platform_kwin)
  target_compile_definitions(bench_kwin_capture PRIVATE
    QUENLOR_FIXTURE_APP="$<TARGET_FILE:fixture-app>")
  add_dependencies(bench_kwin_capture fixture-app)
endif()
