# Notification helpers, identity and the notifier against an in-memory server.
add_executable(tavro_attention_tests
  ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notifier_test.cpp)
target_link_libraries(tavro_attention_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_attention_tests TEST_PREFIX "attention." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS attention)

# The GIO services against a fake desktop server (python3 with python3-dbus and
# python3-gi) on a private session bus.
find_program(TAVRO_DBUS_RUN_SESSION dbus-run-session)
# The Debian python, which python3-dbus and python3-gi belong to (a python
# earlier on PATH, e.g. from pyenv, lacks them).
find_program(TAVRO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TAVRO_DBUS_RUN_SESSION AND TAVRO_SYSTEM_PYTHON)
  add_executable(tavro_attention_bus_tests ${CMAKE_CURRENT_LIST_DIR}/bus_test.cpp)
  target_link_libraries(tavro_attention_bus_tests PRIVATE tavro_platform_gtk GTest::gtest GTest::gtest_main)
  target_compile_definitions(tavro_attention_bus_tests PRIVATE
    TAVRO_FAKE_DESKTOP_SERVER="${CMAKE_CURRENT_LIST_DIR}/fake_desktop_server.py"
    TAVRO_SYSTEM_PYTHON="${TAVRO_SYSTEM_PYTHON}")
  # Each case (and the discovery) runs on its own throwaway session bus.
  set_target_properties(tavro_attention_bus_tests PROPERTIES CROSSCOMPILING_EMULATOR "${TAVRO_DBUS_RUN_SESSION};--")
  gtest_discover_tests(tavro_attention_bus_tests TEST_PREFIX "attention.bus." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS bus)
endif()
