# Shared build rules: the warnings of our own code (errors with
# QUENLOR_WERROR), one static library per folder, and tests registered with
# CTest with a timeout.

# -Werror where asked for (QUENLOR_WERROR), nothing otherwise; also for the C
# fixtures that do not take the C++ warning set.
set(QUENLOR_WERROR_FLAG $<$<BOOL:${QUENLOR_WERROR}>:-Werror>)

# gcc 12 at -O3 reports -Wrestrict inside std::string's own concatenation
# (`"x" + std::string(...)`), where no overlap can happen; gcc 13 no longer
# does. The check is left out for that compiler only.
set(QUENLOR_GCC12_QUIRKS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(QUENLOR_GCC12_QUIRKS -Wno-restrict)
endif()

function(quenlor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic ${QUENLOR_WERROR_FLAG}
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor ${QUENLOR_GCC12_QUIRKS}>)
endfunction()

# quenlor_library(<name> [DEPS ...]) builds every *.cc of the calling folder
# into one static library whose headers are found as "<folder>/<file>.h"
# relative to computer-use/ (or fn-key/ for the second program).
function(quenlor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(sources)
    add_library(${name} STATIC ${sources})
    quenlor_warnings(${name})
    target_include_directories(${name} PUBLIC ${QUENLOR_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${QUENLOR_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# quenlor_test(<name> SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...] [SERIAL])
# SERIAL: its tests run alone (they start servers that take shared resources,
# such as X display numbers, other tests may be choosing at the same moment).
function(quenlor_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  quenlor_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" RUN_SERIAL ${serial}
    DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()
