# host_request throughput and latency against the test host, native side.
# Run: build/shell/bench/tavro_bench_host_bridge (or the target bench_host_bridge).
add_executable(tavro_bench_host_bridge ${CMAKE_CURRENT_LIST_DIR}/host_bridge_bench.cpp)
target_link_libraries(tavro_bench_host_bridge PRIVATE tavro_core)
target_compile_definitions(tavro_bench_host_bridge PRIVATE TAVRO_TEST_HOST_PATH="$<TARGET_FILE:tavro_test_host>")
add_dependencies(tavro_bench_host_bridge tavro_test_host)
add_custom_target(bench_host_bridge COMMAND tavro_bench_host_bridge DEPENDS tavro_bench_host_bridge USES_TERMINAL)
