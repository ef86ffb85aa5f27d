# Start-up and idle memory of the app against a bare WebKitGTK window, both
# started by platform/startup_bench.py (scripts/bench). Prints figures only.
add_executable(tavro_bench_bare_webview ${CMAKE_CURRENT_LIST_DIR}/platform/bare_webview.cpp)
target_link_libraries(tavro_bench_bare_webview PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
