# The X11 capture adapter and the screenshot path against a real X server.
# Every test runs inside with-desktop, which starts and stops its own Xvfb.
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)

# gtest_discover_tests runs the binary (listing and each test) through the
# target's emulator, which the variable sets for targets made meanwhile.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --)
quenlor_test(test_capture_x11
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/capture_x11_test.cc
  LIBS qcu_capture qcu_platform_linux qcu_fakes X11::X11 PNG::PNG OpenSSL::Crypto
  LABELS e2e TIMEOUT 60)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_include_directories(test_capture_x11 PRIVATE ${PROJECT_SOURCE_DIR}/tests/capture)
