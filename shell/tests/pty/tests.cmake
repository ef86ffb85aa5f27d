# Terminal sessions on real pseudo-terminals: each case spawns shells.
add_executable(tavro_pty_tests
  ${CMAKE_CURRENT_LIST_DIR}/pty_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pty_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pty_commands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pty_flow_test.cpp)
target_link_libraries(tavro_pty_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_pty_tests TEST_PREFIX "pty." DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_LONG} LABELS pty)

# The id counter is process-wide, so the fresh-run numbering is checked in a
# process of its own that opens nothing else.
add_executable(tavro_pty_id_tests ${CMAKE_CURRENT_LIST_DIR}/pty_id_test.cpp)
target_link_libraries(tavro_pty_id_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
add_test(NAME pty.fresh_run_ids COMMAND tavro_pty_id_tests)
set_tests_properties(pty.fresh_run_ids PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS pty)
