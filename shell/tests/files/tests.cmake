# Local file and web-view maintenance commands.
add_executable(tavro_files_tests ${CMAKE_CURRENT_LIST_DIR}/local_files_test.cpp)
target_link_libraries(tavro_files_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_files_tests TEST_PREFIX "files." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS files)

# Revealing through the GIO service against the fake desktop server of the
# attention tests (which finds dbus-run-session and the system python).
if(TARGET tavro_attention_bus_tests)
  add_executable(tavro_files_bus_tests ${CMAKE_CURRENT_LIST_DIR}/bus_test.cpp)
  target_include_directories(tavro_files_bus_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../attention)
  target_link_libraries(tavro_files_bus_tests PRIVATE tavro_platform_gtk GTest::gtest GTest::gtest_main)
  target_compile_definitions(tavro_files_bus_tests PRIVATE
    TAVRO_FAKE_DESKTOP_SERVER="${CMAKE_CURRENT_LIST_DIR}/../attention/fake_desktop_server.py"
    TAVRO_SYSTEM_PYTHON="${TAVRO_SYSTEM_PYTHON}")
  set_target_properties(tavro_files_bus_tests PROPERTIES CROSSCOMPILING_EMULATOR "${TAVRO_DBUS_RUN_SESSION};--")
  gtest_discover_tests(tavro_files_bus_tests TEST_PREFIX "files.bus." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS bus)
endif()
