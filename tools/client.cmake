# The developer client quenlor-client, and its request parsing (which the
# end-to-end tests check). The parent-side library it uses is in parent.cmake.
add_library(quenlor_client_requests STATIC ${CMAKE_CURRENT_LIST_DIR}/client/requests.cc)
quenlor_warnings(quenlor_client_requests)
target_include_directories(quenlor_client_requests PUBLIC ${CMAKE_CURRENT_LIST_DIR}/client)
target_link_libraries(quenlor_client_requests PUBLIC quenlor_parent)

add_executable(quenlor-client ${CMAKE_CURRENT_LIST_DIR}/client/main.cc)
quenlor_warnings(quenlor-client)
target_link_libraries(quenlor-client PRIVATE quenlor_client_requests)
