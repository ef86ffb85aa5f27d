# The packaged host tier: the stand-in host bundled into one script in the
# resource folder's "host" directory, and the sidecar "tavro-host" (a Node.js
# runtime) beside the executable, where the launch plan looks first.
find_program(TAVRO_NODE node REQUIRED)
set(TAVRO_REPO_ROOT "${CMAKE_CURRENT_SOURCE_DIR}/..")
file(GLOB_RECURSE TAVRO_HOST_SOURCES CONFIGURE_DEPENDS
  ${TAVRO_REPO_ROOT}/host/src/*.ts ${TAVRO_REPO_ROOT}/ui/src/host/protocol.ts ${TAVRO_REPO_ROOT}/ui/src/host/mock/*.ts)
set(TAVRO_HOST_SCRIPT "${CMAKE_BINARY_DIR}/host/host-serve.mjs")
set(TAVRO_HOST_SIDECAR "${CMAKE_BINARY_DIR}/tavro-host")

add_custom_command(
  OUTPUT ${TAVRO_HOST_SCRIPT}
  COMMAND ${TAVRO_NODE} ${TAVRO_REPO_ROOT}/host/scripts/bundle.mjs ${TAVRO_HOST_SCRIPT}
  DEPENDS ${TAVRO_HOST_SOURCES} ${TAVRO_REPO_ROOT}/host/scripts/bundle.mjs
  COMMENT "Bundling the host script"
  VERBATIM)
add_custom_command(
  OUTPUT ${TAVRO_HOST_SIDECAR}
  COMMAND ${CMAKE_COMMAND} -E copy ${TAVRO_NODE} ${TAVRO_HOST_SIDECAR}
  DEPENDS ${TAVRO_NODE}
  COMMENT "Placing the host sidecar runtime"
  VERBATIM)
add_custom_target(tavro_host_package ALL DEPENDS ${TAVRO_HOST_SCRIPT} ${TAVRO_HOST_SIDECAR})
