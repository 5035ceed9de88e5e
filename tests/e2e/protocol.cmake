# The sample session of docs/protocol.md, replayed against the real helper on
# a headless desktop with the accessibility bus, so that the document and the
# helper cannot drift apart.
add_test(NAME protocol_sample_session
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop --a11y --
          /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/protocol_session.py
          $<TARGET_FILE:quenlor-computer-use> $<TARGET_FILE:fixture-app>
          ${PROJECT_SOURCE_DIR}/docs/protocol.md)
set_tests_properties(protocol_sample_session PROPERTIES LABELS e2e TIMEOUT 120)
