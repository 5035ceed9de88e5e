# Screenshots on Wayland: the wlroots screen copy under a headless sway, the X11
# path on its rootless Xwayland, and a compositor without screen copies
# (weston). Every test runs inside with-wayland, which starts and stops its own
# compositor and buses.
find_package(nlohmann_json 3 REQUIRED)
find_package(PNG REQUIRED)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-wayland --)
quenlor_test(test_capture_wayland
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/capture_wayland_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/capture_xwayland_test.cc
  LIBS qcu_capture qcu_platform_wlr qcu_platform_linux qcu_fakes
       nlohmann_json::nlohmann_json X11::X11 PNG::PNG OpenSSL::Crypto
  LABELS e2e TIMEOUT 60 SERIAL)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-wayland --compositor weston --)
quenlor_test(test_capture_weston
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/capture_weston_test.cc
  LIBS qcu_capture qcu_platform_wlr qcu_fakes
  LABELS e2e TIMEOUT 60 SERIAL)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
foreach(target test_capture_wayland test_capture_weston)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/capture)
endforeach()
target_compile_definitions(test_capture_wayland PRIVATE
  QUENLOR_FIXTURE_DIALOG="$<TARGET_FILE:fixture-dialog>")
add_dependencies(test_capture_wayland fixture-dialog)
