# The stand-in host that the host bridge's integration tests and benchmarks
# start as a real child process.
add_executable(tavro_test_host ${CMAKE_CURRENT_LIST_DIR}/test_host.cpp)
target_link_libraries(tavro_test_host PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
