# Writes the GNOME Shell extension's folder: run with cmake -P (the build
# tree's copy) or included by install(CODE) (the installed one), with
#   EXTENSION_SOURCE  this folder
#   EXTENSION_DIR     the folder to write (named by the uuid)
#   EXTENSION_UUID    the uuid
#   EXTENSION_FORM    "legacy" (shell 43-44) or "module" (45 and later)
#   EXTENSION_HELPER  the absolute path of the only helper it admits
foreach(var EXTENSION_SOURCE EXTENSION_DIR EXTENSION_UUID EXTENSION_FORM EXTENSION_HELPER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "write_extension: ${var} is not set")
  endif()
endforeach()
if(NOT IS_ABSOLUTE "${EXTENSION_HELPER}")
  message(FATAL_ERROR "write_extension: the helper path must be absolute")
endif()

if(EXTENSION_FORM STREQUAL "legacy")
  set(QUENLOR_GNOME_SHELL_VERSIONS "[\"43\", \"44\"]")
  set(entry extension-legacy.js)
elseif(EXTENSION_FORM STREQUAL "module")
  set(QUENLOR_GNOME_SHELL_VERSIONS "[\"45\", \"46\", \"47\", \"48\", \"49\"]")
  set(entry extension-module.js)
else()
  message(FATAL_ERROR "write_extension: unknown form ${EXTENSION_FORM}")
endif()

set(QUENLOR_GNOME_EXTENSION_UUID "${EXTENSION_UUID}")
# Written into JSON as it is: a path with a quote, a backslash or a line
# break is refused rather than escaped.
if(EXTENSION_HELPER MATCHES "[\"\\\n\r\t]")
  message(FATAL_ERROR "write_extension: the helper path holds a character JSON would escape")
endif()
set(QUENLOR_GNOME_HELPER_JSON "${EXTENSION_HELPER}")

file(MAKE_DIRECTORY "${EXTENSION_DIR}")
configure_file("${EXTENSION_SOURCE}/metadata.json.in" "${EXTENSION_DIR}/metadata.json" @ONLY)
configure_file("${EXTENSION_SOURCE}/${entry}" "${EXTENSION_DIR}/extension.js" COPYONLY)
configure_file("${EXTENSION_SOURCE}/service.js" "${EXTENSION_DIR}/service.js" COPYONLY)
