# Builds the page (ui/) and compiles its files, Brotli-compressed, into the application shell.
# Everything runs at build time: npm ci (only when node_modules is missing or stale against the
# lock), the bundler writing into the build tree, then the embedding script. The command depends
# on every file under ui/ but node_modules, so a build with nothing changed runs no npm at all.
# The generated sources go into the layer that declares them: VOSTERLY_GENERATED_SOURCES_<layer>.

find_program(VOSTERLY_NPM npm REQUIRED)
find_program(VOSTERLY_NODE node REQUIRED)

set(VOSTERLY_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
# The bundler's output, read by the page tests and by anything that serves the page from disk.
set(VOSTERLY_PAGE_DIST_DIR ${CMAKE_BINARY_DIR}/page/dist)
set(VOSTERLY_PAGE_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/page_assets_data.cpp)

# Every source file of the page: the top-level files and each folder but the installed packages
# and a stray local build.
file(GLOB ui_entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${VOSTERLY_UI_DIR}/* ${VOSTERLY_UI_DIR}/.*)
set(VOSTERLY_UI_INPUTS "")
foreach(entry IN LISTS ui_entries)
  get_filename_component(name ${entry} NAME)
  if(name STREQUAL "node_modules" OR name STREQUAL "dist")
    continue()
  endif()
  if(IS_DIRECTORY ${entry})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${entry}/*)
    list(APPEND VOSTERLY_UI_INPUTS ${files})
  else()
    list(APPEND VOSTERLY_UI_INPUTS ${entry})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${VOSTERLY_PAGE_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${VOSTERLY_UI_DIR} -DNPM=${VOSTERLY_NPM}
          -P ${CMAKE_SOURCE_DIR}/cmake/ensure_node_modules.cmake
  COMMAND ${VOSTERLY_NPM} run build -- --outDir ${VOSTERLY_PAGE_DIST_DIR} --emptyOutDir
  COMMAND ${VOSTERLY_NODE} ${VOSTERLY_UI_DIR}/scripts/embed-assets.mjs
          ${VOSTERLY_PAGE_DIST_DIR} ${VOSTERLY_PAGE_ASSETS_SOURCE}
  WORKING_DIRECTORY ${VOSTERLY_UI_DIR}
  DEPENDS ${VOSTERLY_UI_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/ensure_node_modules.cmake
  COMMENT "Building and embedding the page"
  VERBATIM)
list(APPEND VOSTERLY_GENERATED_SOURCES_app_shell ${VOSTERLY_PAGE_ASSETS_SOURCE})
