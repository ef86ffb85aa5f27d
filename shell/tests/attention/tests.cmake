# Notification helpers, identity and the notifier against an in-memory server.
add_executable(tavro_attention_tests
  ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notifier_test.cpp)
target_link_libraries(tavro_attention_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_attention_tests TEST_PREFIX "attention." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
