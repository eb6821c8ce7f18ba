# The pages of ui/ built with Vite and turned into the embedded asset table (tools/assets): the program
# serves them from memory. A change under ui/ rebuilds the table.
# Node.js for the pages' tool chain: the one scripts/setup put in its cache where the system's is too old,
# else the system's; -DQUORVALE_NODE=<program> names another. Its folder comes first on the PATH of
# everything that runs the pages' tools, so that npm and the tools' own scripts run under it too.
find_program(QUORVALE_NODE node NO_CACHE REQUIRED
             HINTS "$ENV{XDG_CACHE_HOME}/quorvale/node/bin" "$ENV{HOME}/.cache/quorvale/node/bin")
execute_process(COMMAND ${QUORVALE_NODE} --version OUTPUT_VARIABLE quorvale_node_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/node-accepted "${quorvale_node_version}"
                RESULT_VARIABLE quorvale_node_refused ERROR_VARIABLE quorvale_node_why)
if(quorvale_node_refused)
  message(FATAL_ERROR "${QUORVALE_NODE}: ${quorvale_node_why}Run scripts/setup, which puts one in place.")
endif()
get_filename_component(QUORVALE_NODE_DIR ${QUORVALE_NODE} DIRECTORY)
find_program(QUORVALE_BROTLI brotli REQUIRED)

set(QUORVALE_PAGE_BUILDER ${CMAKE_CURRENT_SOURCE_DIR}/tools/assets/build-pages)
set(QUORVALE_ASSET_EMBEDDER ${CMAKE_CURRENT_SOURCE_DIR}/tools/assets/embed_assets.py)
# The scripts the shell injects into every page; their hashes go into the policy.
set(QUORVALE_INJECTED_SCRIPTS
  bridge=${CMAKE_CURRENT_SOURCE_DIR}/src/platform/linux/page_scripts/bridge.js
  pointer_watch=${CMAKE_CURRENT_SOURCE_DIR}/src/platform/linux/page_scripts/pointer_watch.js)
set(QUORVALE_INJECTED_SCRIPT_FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/linux/page_scripts/bridge.js
  ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/linux/page_scripts/pointer_watch.js)

# quorvale_embed_pages(OUT file.cpp PAGES folder HEADER header FUNCTION name DEPENDS files...)
# writes the table of a built page folder as a C++ source defining `const WebAssetTable& name()`.
function(quorvale_embed_pages)
  cmake_parse_arguments(EMBED "" "OUT;PAGES;HEADER;FUNCTION" "DEPENDS" ${ARGN})
  set(script_arguments "")
  foreach(script ${QUORVALE_INJECTED_SCRIPTS})
    list(APPEND script_arguments --script ${script})
  endforeach()
  add_custom_command(
    OUTPUT ${EMBED_OUT}
    COMMAND ${Python3_EXECUTABLE} -B ${QUORVALE_ASSET_EMBEDDER} --pages ${EMBED_PAGES} ${script_arguments}
            --header ${EMBED_HEADER} --function ${EMBED_FUNCTION} --out ${EMBED_OUT}
    DEPENDS ${EMBED_DEPENDS} ${QUORVALE_ASSET_EMBEDDER} ${QUORVALE_INJECTED_SCRIPT_FILES}
    COMMENT "Embedding the pages of ${EMBED_PAGES}"
    VERBATIM)
endfunction()

file(GLOB_RECURSE QUORVALE_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/src/*
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.html)
# The pages import the generated command layer as "@generated/…" (vite.config.ts).
list(APPEND QUORVALE_UI_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/vite.config.ts
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/package.json
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/package-lock.json)

set(QUORVALE_PAGES_DIR ${CMAKE_CURRENT_BINARY_DIR}/pages)
set(QUORVALE_PAGES_STAMP ${CMAKE_CURRENT_BINARY_DIR}/pages.stamp)
# The npm packages built into the pages, for the notices.
set(QUORVALE_PAGES_BUNDLED ${CMAKE_CURRENT_BINARY_DIR}/pages-bundled.json)
add_custom_command(
  OUTPUT ${QUORVALE_PAGES_STAMP}
  BYPRODUCTS ${QUORVALE_PAGES_BUNDLED}
  COMMAND ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${QUORVALE_NODE_DIR}
          QUORVALE_GENERATED_TS=${QUORVALE_GENERATED_DIR}/ts QUORVALE_PAGES_BUNDLED=${QUORVALE_PAGES_BUNDLED}
          ${QUORVALE_PAGE_BUILDER} ${CMAKE_CURRENT_SOURCE_DIR}/ui ${QUORVALE_PAGES_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORVALE_PAGES_STAMP}
  DEPENDS ${QUORVALE_UI_SOURCES} ${QUORVALE_PAGE_BUILDER} ${QUORVALE_GENERATED_PAGE_TYPES}
  COMMENT "Building the pages of ui/"
  VERBATIM)

# Not in the schema generator's folder: that generator removes every source there that it did not write.
set(QUORVALE_WEB_ASSET_TABLE ${CMAKE_CURRENT_BINARY_DIR}/embedded-pages/web_asset_table.cpp)
quorvale_embed_pages(
  OUT ${QUORVALE_WEB_ASSET_TABLE}
  PAGES ${QUORVALE_PAGES_DIR}
  HEADER app/web_asset_table.hpp
  FUNCTION quorvale::app::embedded_web_assets
  DEPENDS ${QUORVALE_PAGES_STAMP})
