# Secrets: the commands, the user-only file they fall back to, and the real
# Secret Service (gnome-keyring-daemon in a private session bus).
add_executable(tavro_secrets_tests ${CMAKE_CURRENT_LIST_DIR}/secrets_test.cpp)
target_link_libraries(tavro_secrets_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_secrets_tests TEST_PREFIX "secrets." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS secrets)

find_program(TAVRO_DBUS_RUN_SESSION dbus-run-session)
find_program(TAVRO_KEYRING_DAEMON gnome-keyring-daemon)
if(TARGET tavro_platform_gtk AND TAVRO_DBUS_RUN_SESSION AND TAVRO_KEYRING_DAEMON)
  add_executable(tavro_secrets_service_tests ${CMAKE_CURRENT_LIST_DIR}/secret_service_test.cpp)
  target_link_libraries(tavro_secrets_service_tests PRIVATE tavro_platform_gtk GTest::gtest GTest::gtest_main)
  target_compile_definitions(tavro_secrets_service_tests PRIVATE TAVRO_KEYRING_DAEMON="${TAVRO_KEYRING_DAEMON}")
  set_target_properties(tavro_secrets_service_tests PROPERTIES CROSSCOMPILING_EMULATOR "${TAVRO_DBUS_RUN_SESSION};--")
  gtest_discover_tests(tavro_secrets_service_tests TEST_PREFIX "secrets.service." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_LONG} LABELS bus)
endif()
