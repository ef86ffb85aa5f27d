# Artifact document store, scheme logic and the publish command.
add_executable(tavro_artifact_tests
  ${CMAKE_CURRENT_LIST_DIR}/store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheme_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concurrency_test.cpp)
target_link_libraries(tavro_artifact_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_artifact_tests TEST_PREFIX "artifact." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60 LABELS artifact)

# The contention test runs under ThreadSanitizer with the other threaded
# suites in a build of its own (scripts/test-sanitizers).

# The scheme and the guard on the real web view, on a virtual display.
if(COMMAND tavro_embed_web_files AND TARGET tavro_platform_gtk)
  add_executable(tavro_artifact_gui_tests ${CMAKE_CURRENT_LIST_DIR}/gui_test.cpp)
  target_link_libraries(tavro_artifact_gui_tests PRIVATE tavro_platform_gtk GTest::gtest GTest::gtest_main)
  tavro_embed_web_files(tavro_artifact_gui_tests ${CMAKE_CURRENT_LIST_DIR}/pages "/app/tavro/artifact-test-pages"
                        tavro_artifact_test_pages)
  set_target_properties(tavro_artifact_gui_tests PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../gui/run-headless)
  gtest_discover_tests(tavro_artifact_gui_tests TEST_PREFIX "artifact.gui." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 LABELS gui)
endif()
