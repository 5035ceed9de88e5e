# The parent-side library: private directory, launch configuration, the
# helper as a child and a line connection to it. Shared by the developer
# client, the MCP server, the end-to-end tests and the benchmarks.
find_package(nlohmann_json REQUIRED)

add_library(quenlor_parent STATIC ${CMAKE_CURRENT_LIST_DIR}/parent/parent.cc)
quenlor_warnings(quenlor_parent)
target_include_directories(quenlor_parent PUBLIC ${CMAKE_CURRENT_LIST_DIR}/parent)
target_link_libraries(quenlor_parent PUBLIC OpenSSL::Crypto nlohmann_json::nlohmann_json
                      Threads::Threads)
