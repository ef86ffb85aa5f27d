# Host bridge against real child processes (the test host). Each case is its
# own ctest entry, prefixed "integration.".
file(GLOB TAVRO_INTEGRATION_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
if(TAVRO_INTEGRATION_TEST_SOURCES)
  add_executable(tavro_integration_tests ${TAVRO_INTEGRATION_TEST_SOURCES})
  target_link_libraries(tavro_integration_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
  target_compile_definitions(tavro_integration_tests PRIVATE TAVRO_TEST_HOST_PATH="$<TARGET_FILE:tavro_test_host>")
  add_dependencies(tavro_integration_tests tavro_test_host)
  gtest_discover_tests(tavro_integration_tests TEST_PREFIX "integration." DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_LONG} LABELS integration)
endif()
