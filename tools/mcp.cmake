# quenlor-mcp, the MCP server over standard input and output, and the
# library of its protocol layer that the unit tests drive with a fake helper.
file(GLOB mcp_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/mcp/*.cc)
list(REMOVE_ITEM mcp_sources ${CMAKE_CURRENT_LIST_DIR}/mcp/main.cc)
add_library(quenlor_mcp STATIC ${mcp_sources})
quenlor_warnings(quenlor_mcp)
target_include_directories(quenlor_mcp PUBLIC ${CMAKE_CURRENT_LIST_DIR}/mcp)
target_link_libraries(quenlor_mcp PUBLIC qcu_common quenlor_parent)
target_compile_definitions(quenlor_mcp PRIVATE QUENLOR_VERSION="${PROJECT_VERSION}")

add_executable(quenlor-mcp ${CMAKE_CURRENT_LIST_DIR}/mcp/main.cc)
quenlor_warnings(quenlor-mcp)
target_link_libraries(quenlor-mcp PRIVATE quenlor_mcp)

include(GNUInstallDirs)
install(TARGETS quenlor-mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
