# Pure unit tests of the core: no display, no child processes.
file(GLOB TAVRO_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
if(TAVRO_UNIT_TEST_SOURCES)
  add_executable(tavro_unit_tests ${TAVRO_UNIT_TEST_SOURCES})
  target_link_libraries(tavro_unit_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
  gtest_discover_tests(tavro_unit_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS unit)
endif()
