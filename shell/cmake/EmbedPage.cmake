# Compiles a folder of web files into a GResource that the `tavro` scheme
# serves. The files are listed at configure time (re-globbed when the folder
# changes) and the bundle is rebuilt when any of them changes.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

# tavro_embed_web_files(<target> <folder> <resource prefix> <c identifier>)
function(tavro_embed_web_files target folder prefix c_name)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*")
  list(SORT files)
  set(xml "${CMAKE_CURRENT_BINARY_DIR}/${c_name}.gresource.xml")
  set(content "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${prefix}\">\n")
  set(deps "")
  foreach(f IN LISTS files)
    string(REPLACE "&" "&amp;" escaped "${f}")
    string(REPLACE "<" "&lt;" escaped "${escaped}")
    string(APPEND content "    <file>${escaped}</file>\n")
    list(APPEND deps "${folder}/${f}")
  endforeach()
  string(APPEND content "  </gresource>\n</gresources>\n")
  file(CONFIGURE OUTPUT "${xml}" CONTENT "${content}" @ONLY)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${c_name}.gresource.c")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${folder} --generate-source --c-name=${c_name} --target=${source} ${xml}
    DEPENDS ${deps} "${xml}"
    COMMENT "Embedding ${folder} as ${prefix}"
    VERBATIM)
  # Compiled straight into the target: the bundle registers itself from a
  # constructor, which a static library would drop as unreferenced.
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "-w")
  target_link_libraries(${target} PRIVATE PkgConfig::GIO)
endfunction()

# The built page. Without one (the page is built by `make ui`), a page that
# says so is embedded, so the shell still builds and starts.
set(TAVRO_PAGE_DIR "${TAVRO_UI_DIST}")
if(NOT EXISTS "${TAVRO_UI_DIST}/index.html")
  message(WARNING "No built page in ${TAVRO_UI_DIST}: embedding a notice instead (run `npm run --workspace ui build`).")
  set(TAVRO_PAGE_DIR "${CMAKE_BINARY_DIR}/page-missing")
  file(WRITE "${TAVRO_PAGE_DIR}/index.html"
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>tavro</title></head>"
    "<body><p>The page was not built. Run <code>npm run --workspace ui build</code> and rebuild the shell.</p></body></html>\n")
  file(COPY_FILE "${TAVRO_PAGE_DIR}/index.html" "${TAVRO_PAGE_DIR}/pet-overlay.html")
endif()

# The application executable (build/shell/tavro).
if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/src/lib/command_registry.cpp")
  add_executable(tavro src/main.cpp)
  target_link_libraries(tavro PRIVATE "$<LINK_GROUP:RESCAN,tavro_core,tavro_platform_gtk>")
  target_link_libraries(tavro PRIVATE PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::SOUP PkgConfig::GIO
                                      nlohmann_json::nlohmann_json Threads::Threads)
  target_include_directories(tavro PRIVATE src)
  tavro_embed_web_files(tavro "${TAVRO_PAGE_DIR}" "/app/tavro/page" tavro_page)
endif()
