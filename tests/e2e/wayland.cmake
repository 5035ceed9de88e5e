# The helper in Wayland sessions: a headless sway (with Xwayland) and a
# headless weston, each started and stopped by with-wayland. Each binary runs
# whole inside one session, so that no session is started just to list tests.
set(QUENLOR_WITH_WAYLAND ${CMAKE_CURRENT_SOURCE_DIR}/with-wayland)

foreach(compositor sway weston)
  set(target test_wayland_${compositor}_e2e)
  add_executable(${target}
    ${CMAKE_CURRENT_SOURCE_DIR}/wayland_${compositor}_e2e_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/wayland_e2e_support.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/desktop_e2e_support.cc)
  quenlor_warnings(${target})
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json GTest::gtest
                        GTest::gtest_main PNG::PNG)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixture_app)
  target_compile_definitions(${target} PRIVATE
    QUENLOR_FIXTURE_APP="$<TARGET_FILE:fixture-app>"
    QUENLOR_FIXTURE_X11_CLIENT="$<TARGET_FILE:fixture-x11-client>"
    QUENLOR_CLIENT="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quenlor-client"
    QUENLOR_WAIT_A11Y="${CMAKE_CURRENT_SOURCE_DIR}/desktop_wait_a11y.py")
  add_dependencies(${target} fixture-app fixture-x11-client)
  foreach(program quenlor-client quenlor-computer-use)
    if(TARGET ${program})
      add_dependencies(${target} ${program})
    endif()
  endforeach()
  add_test(NAME wayland_${compositor}_e2e
    COMMAND ${QUENLOR_WITH_WAYLAND} --compositor ${compositor} -- $<TARGET_FILE:${target}>)
  # Alone: sway's Xwayland picks an X display number of its own, which
  # another test's X server may be choosing at the same moment.
  set_tests_properties(wayland_${compositor}_e2e PROPERTIES LABELS e2e TIMEOUT 120 RUN_SERIAL TRUE)
endforeach()
