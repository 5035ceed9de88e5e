# The helper in a headless GNOME Shell session with our extension, started
# once for the whole binary by with-gnome (the shell takes seconds to start).
# The reference extension (test-only) gives the tests the shell's own view.
set(target test_gnome_e2e)
add_executable(${target}
  ${CMAKE_CURRENT_SOURCE_DIR}/gnome_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/gnome_e2e_support.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop_e2e_support.cc)
quenlor_warnings(${target})
target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json GTest::gtest
                      GTest::gtest_main PNG::PNG)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixture_app
                           ${PROJECT_SOURCE_DIR}/tests/capture)
target_compile_definitions(${target} PRIVATE
  QUENLOR_FIXTURE_APP="$<TARGET_FILE:fixture-app>"
  QUENLOR_CLIENT="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quenlor-client"
  QUENLOR_HELPER="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quenlor-computer-use"
  QUENLOR_GTK_WINDOW="${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/gtk_window.py"
  QUENLOR_QT_WINDOW="${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/qt5_fixture.py"
  QUENLOR_WAIT_A11Y="${CMAKE_CURRENT_SOURCE_DIR}/desktop_wait_a11y.py")
add_dependencies(${target} fixture-app gnome-extension)
foreach(program quenlor-client quenlor-computer-use)
  if(TARGET ${program})
    add_dependencies(${target} ${program})
  endif()
endforeach()
add_test(NAME gnome_e2e
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-gnome
          --extension ${QUENLOR_GNOME_EXTENSION_BUILD_DIR}
          --extension ${CMAKE_CURRENT_SOURCE_DIR}/gnome_reference
          -- $<TARGET_FILE:${target}>)
# Alone: the shell's Xwayland picks X display numbers of its own.
set_tests_properties(gnome_e2e PROPERTIES LABELS e2e TIMEOUT 240 RUN_SERIAL TRUE)
