# Local file and web-view maintenance commands.
add_executable(tavro_files_tests ${CMAKE_CURRENT_LIST_DIR}/local_files_test.cpp)
target_link_libraries(tavro_files_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_files_tests TEST_PREFIX "files." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
