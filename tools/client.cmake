# The developer client quenlor-client, and the parent-side library that the
# end-to-end tests and benchmarks share with it.
find_package(nlohmann_json REQUIRED)

add_library(quenlor_parent STATIC ${CMAKE_CURRENT_LIST_DIR}/client/parent.cc
                                  ${CMAKE_CURRENT_LIST_DIR}/client/requests.cc)
quenlor_warnings(quenlor_parent)
target_include_directories(quenlor_parent PUBLIC ${CMAKE_CURRENT_LIST_DIR}/client)
target_link_libraries(quenlor_parent PUBLIC OpenSSL::Crypto nlohmann_json::nlohmann_json
                      Threads::Threads)

add_executable(quenlor-client ${CMAKE_CURRENT_LIST_DIR}/client/main.cc)
quenlor_warnings(quenlor-client)
target_link_libraries(quenlor-client PRIVATE quenlor_parent)
