# Artifact document store, scheme logic and the publish command.
add_executable(tavro_artifact_tests
  ${CMAKE_CURRENT_LIST_DIR}/store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheme_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concurrency_test.cpp)
target_link_libraries(tavro_artifact_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_artifact_tests TEST_PREFIX "artifact." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS artifact)

# The contention test again, built with ThreadSanitizer from the store sources
# alone (the rest of the core need not be instrumented). Skipped when the
# toolchain has no TSan runtime.
if(NOT TAVRO_TSAN)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=thread")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=thread")
  check_cxx_source_compiles("int main() { return 0; }" TAVRO_HAVE_TSAN)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(TAVRO_HAVE_TSAN)
    add_executable(tavro_artifact_tsan_tests
      ${CMAKE_CURRENT_LIST_DIR}/concurrency_test.cpp
      ${PROJECT_SOURCE_DIR}/src/artifact_protocol/document_store.cpp
      ${PROJECT_SOURCE_DIR}/src/artifact_protocol/scheme.cpp)
    target_include_directories(tavro_artifact_tsan_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(tavro_artifact_tsan_tests PRIVATE -fsanitize=thread -g)
    target_link_options(tavro_artifact_tsan_tests PRIVATE -fsanitize=thread)
    target_link_libraries(tavro_artifact_tsan_tests PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
    add_test(NAME artifact.tsan COMMAND tavro_artifact_tsan_tests)
    set_tests_properties(artifact.tsan PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_LONG} ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
  endif()
endif()

# The scheme and the guard on the real web view, on a virtual display.
if(COMMAND tavro_embed_web_files AND TARGET tavro_platform_gtk)
  add_executable(tavro_artifact_gui_tests ${CMAKE_CURRENT_LIST_DIR}/gui_test.cpp)
  target_link_libraries(tavro_artifact_gui_tests PRIVATE tavro_platform_gtk GTest::gtest GTest::gtest_main)
  tavro_embed_web_files(tavro_artifact_gui_tests ${CMAKE_CURRENT_LIST_DIR}/pages "/app/tavro/artifact-test-pages"
                        tavro_artifact_test_pages)
  set_target_properties(tavro_artifact_gui_tests PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../gui/run-headless)
  gtest_discover_tests(tavro_artifact_gui_tests TEST_PREFIX "artifact.gui." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_LONG} LABELS gui)
endif()
