# Terminal output throughput: bytes per second of `pty_data` while a shell
# prints a 200 MB file. Prints figures only.
add_executable(tavro_bench_pty ${CMAKE_CURRENT_LIST_DIR}/pty/pty_bench.cpp)
target_link_libraries(tavro_bench_pty PRIVATE tavro_core)
