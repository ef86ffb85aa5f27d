# Artifact store and scheme: serving a 2 MiB document, publish throughput.
add_executable(tavro_artifact_bench ${CMAKE_CURRENT_LIST_DIR}/artifact_bench.cpp)
target_link_libraries(tavro_artifact_bench PRIVATE tavro_core)
