# Platform tests: display-free units, and GUI tests that drive the real
# GTK + WebKitGTK implementation on a virtual display.
set(TAVRO_GUI_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

add_executable(tavro_platform_unit_tests ${TAVRO_GUI_TEST_DIR}/platform_unit_test.cpp)
target_link_libraries(tavro_platform_unit_tests PRIVATE tavro_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(tavro_platform_unit_tests TEST_PREFIX "platform." DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_SHORT} LABELS platform)

if(COMMAND tavro_embed_web_files)
  add_executable(tavro_platform_gui_tests ${TAVRO_GUI_TEST_DIR}/platform_gui_test.cpp)
  target_link_libraries(tavro_platform_gui_tests PRIVATE tavro_platform_gtk GTest::gtest GTest::gtest_main)
  target_compile_definitions(tavro_platform_gui_tests PRIVATE TAVRO_GUI_FIXTURES="${TAVRO_GUI_TEST_DIR}")
  tavro_embed_web_files(tavro_platform_gui_tests ${TAVRO_GUI_TEST_DIR}/pages "/app/tavro/test-pages" tavro_test_pages)
  # Each case runs in its own process on its own display.
  set_target_properties(tavro_platform_gui_tests PROPERTIES CROSSCOMPILING_EMULATOR ${TAVRO_GUI_TEST_DIR}/run-headless)
  gtest_discover_tests(tavro_platform_gui_tests TEST_PREFIX "platform_gui." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_LONG} LABELS gui)
endif()

if(TARGET tavro)
  find_program(TAVRO_WEBKIT_DRIVER WebKitWebDriver)
  find_package(Python3 COMPONENTS Interpreter)
  if(TAVRO_WEBKIT_DRIVER AND Python3_FOUND)
    add_test(NAME platform_gui.WebDriverDrivesTheApp
             COMMAND ${TAVRO_GUI_TEST_DIR}/run-headless ${Python3_EXECUTABLE} ${TAVRO_GUI_TEST_DIR}/webdriver_title.py
                     $<TARGET_FILE:tavro>)
    set_tests_properties(platform_gui.WebDriverDrivesTheApp PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_LONG} LABELS gui)
  endif()
endif()

# Windows under a real window manager, which may override what they ask for.
find_program(TAVRO_OPENBOX openbox)
if(COMMAND tavro_embed_web_files AND TAVRO_OPENBOX)
  add_executable(tavro_window_manager_gui_tests ${TAVRO_GUI_TEST_DIR}/window_manager_gui_test.cpp)
  target_link_libraries(tavro_window_manager_gui_tests PRIVATE tavro_platform_gtk GTest::gtest GTest::gtest_main)
  tavro_embed_web_files(tavro_window_manager_gui_tests ${TAVRO_GUI_TEST_DIR}/pages "/app/tavro/test-pages"
                        tavro_wm_test_pages)
  set_target_properties(tavro_window_manager_gui_tests PROPERTIES
    CROSSCOMPILING_EMULATOR ${TAVRO_GUI_TEST_DIR}/run-with-window-manager)
  gtest_discover_tests(tavro_window_manager_gui_tests TEST_PREFIX "platform_wm." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${TAVRO_TEST_TIMEOUT_LONG} LABELS gui)
endif()
