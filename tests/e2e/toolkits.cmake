# The accessibility adapter and the helper against GTK 4 and Qt 5 fixture apps
# (Python, tests/e2e/toolkit_apps) and a Swing one (Java, with the ATK
# wrapper) on a headless desktop with an accessibility bus, also under window
# managers (toolkits_wm_test.cc, toolkits_swing_test.cc); every test runs
# inside with-desktop --a11y.
find_package(nlohmann_json 3 REQUIRED)
find_package(PNG REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(TOOLKITS_E2E REQUIRED IMPORTED_TARGET dbus-1 atspi-2)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --a11y --)
quenlor_test(test_toolkits_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/toolkits_e2e_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/toolkits_wm_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/toolkits_swing_test.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/atspi_e2e_support.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/desktop_e2e_support.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/window_manager.cc
  LIBS qcu_platform_linux nlohmann_json::nlohmann_json PkgConfig::TOOLKITS_E2E X11::X11 PNG::PNG
  LABELS e2e TIMEOUT 180)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
target_include_directories(test_toolkits_e2e PRIVATE ${PROJECT_SOURCE_DIR}/computer-use
                           ${PROJECT_SOURCE_DIR}/tests/capture)
target_compile_definitions(test_toolkits_e2e PRIVATE
  QUENLOR_ATSPI_WALK="${CMAKE_CURRENT_SOURCE_DIR}/atspi_walk.py"
  QUENLOR_FIXTURE_APP="$<TARGET_FILE:fixture-app>"
  QUENLOR_CLIENT="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/quenlor-client"
  QUENLOR_WAIT_A11Y="${CMAKE_CURRENT_SOURCE_DIR}/desktop_wait_a11y.py"
  QUENLOR_GTK4_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/gtk4_fixture.py"
  QUENLOR_QT5_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/qt5_fixture.py")
add_dependencies(test_toolkits_e2e fixture-app)

# The Swing fixture, compiled where a JDK is found; its tests skip without
# it, or without the ATK wrapper's jar and JNI library.
find_program(QUENLOR_JAVAC javac)
find_program(QUENLOR_JAVA java)
find_file(QUENLOR_ATK_WRAPPER_JAR java-atk-wrapper.jar PATHS /usr/share/java NO_DEFAULT_PATH)
find_file(QUENLOR_ATK_WRAPPER_JNI libatk-wrapper.so
          PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/jni /usr/lib/jni NO_DEFAULT_PATH)
set(swing_classes "")
if(QUENLOR_JAVAC AND QUENLOR_JAVA)
  set(swing_classes ${CMAKE_CURRENT_BINARY_DIR}/swing_fixture)
  add_custom_command(
    OUTPUT ${swing_classes}/SwingFixture.class
    COMMAND ${CMAKE_COMMAND} -E make_directory ${swing_classes}
    COMMAND ${QUENLOR_JAVAC} -Xlint:all -Werror -d ${swing_classes}
            ${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/SwingFixture.java
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/toolkit_apps/SwingFixture.java
    COMMENT "Compiling the Swing fixture")
  add_custom_target(swing-fixture DEPENDS ${swing_classes}/SwingFixture.class)
  add_dependencies(test_toolkits_e2e swing-fixture)
endif()
foreach(found QUENLOR_JAVA QUENLOR_ATK_WRAPPER_JAR QUENLOR_ATK_WRAPPER_JNI)
  if(NOT ${found})
    set(${found} "")
  endif()
endforeach()
target_compile_definitions(test_toolkits_e2e PRIVATE
  QUENLOR_SWING_CLASSES="${swing_classes}"
  QUENLOR_JAVA="${QUENLOR_JAVA}"
  QUENLOR_ATK_WRAPPER_JAR="${QUENLOR_ATK_WRAPPER_JAR}"
  QUENLOR_ATK_WRAPPER_JNI="${QUENLOR_ATK_WRAPPER_JNI}")
foreach(program quenlor-client quenlor-computer-use)
  if(TARGET ${program})
    add_dependencies(test_toolkits_e2e ${program})
  endif()
endforeach()
