# The X11 capture adapter and the screenshot path against a real X server.
# Every test runs inside with-desktop, which starts and stops its own Xvfb.
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)

# gtest_discover_tests runs the binary (listing and each test) through the
# target's emulator, which the variable sets for targets made meanwhile.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --)
quenlor_test(test_capture_x11
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/capture_x11_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/capture_x11_frames_test.cc
  LIBS qcu_capture qcu_platform_linux qcu_fakes X11::X11 PNG::PNG OpenSSL::Crypto
  LABELS e2e TIMEOUT 60)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_include_directories(test_capture_x11 PRIVATE ${PROJECT_SOURCE_DIR}/tests/capture)

# The GTK 3 app with a dialog, and the frames and captures of its windows under
# no window manager, a reparenting one and a compositing one.
pkg_check_modules(CAPTURE_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(fixture-dialog ${CMAKE_CURRENT_SOURCE_DIR}/fixture_app/fixture_dialog.c)
set_target_properties(fixture-dialog PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_compile_options(fixture-dialog PRIVATE -Wall -Wextra -Werror)
target_link_libraries(fixture-dialog PRIVATE PkgConfig::CAPTURE_GTK3)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --a11y --)
quenlor_test(test_capture_wm
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/capture_wm_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/window_manager.cc
  LIBS qcu_capture qcu_platform_linux qcu_fakes X11::X11 PNG::PNG OpenSSL::Crypto
  LABELS e2e TIMEOUT 120)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_include_directories(test_capture_wm PRIVATE ${PROJECT_SOURCE_DIR}/tests/capture)
target_compile_definitions(test_capture_wm PRIVATE
  QUENLOR_FIXTURE_DIALOG="$<TARGET_FILE:fixture-dialog>")
add_dependencies(test_capture_wm fixture-dialog)
