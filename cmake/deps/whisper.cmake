# The local speech engine. whisper.cpp is built from the source tree that scripts/setup fetches and is
# linked only into the helper program quorvale-whisper, which the core spawns for every transcription: a
# damaged model or an engine abort ends that helper, never the program. Without the tree the build leaves
# the helper out and local transcription reports itself unavailable.
include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/WhisperCpp.cmake)

set(QUORVALE_WHISPER_SOURCE_DIR "" CACHE PATH "whisper.cpp 1.9.1 source tree (default: where scripts/setup puts it)")
quorvale_whisper_source_dir(whisper_source)
quorvale_whisper_source_ok(${whisper_source} whisper_source_ok)

# The sources of pipeline/whisper that include whisper.h or ggml.h are the helper's own: they are taken out
# of the folder's library and built only into the helper.
file(GLOB whisper_room_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/pipeline/whisper/*.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${whisper_room_sources})
set(QUORVALE_WHISPER_HELPER_SOURCES "")
foreach(source ${whisper_room_sources})
  file(STRINGS ${source} engine_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(whisper|ggml)\\.h>")
  if(engine_includes)
    list(APPEND QUORVALE_WHISPER_HELPER_SOURCES ${source})
  endif()
endforeach()
get_target_property(room_sources quorvale_pipeline_whisper SOURCES)
list(REMOVE_ITEM room_sources ${QUORVALE_WHISPER_HELPER_SOURCES})
set_property(TARGET quorvale_pipeline_whisper PROPERTY SOURCES ${room_sources})

if(NOT whisper_source_ok)
  message(STATUS "whisper.cpp: no checked source tree at ${whisper_source} (run scripts/setup): "
                 "local transcription is left out of this build")
  return()
endif()

set(QUORVALE_WHISPER_SOURCE ${whisper_source})
set(QUORVALE_WHISPER_PREFIX ${CMAKE_BINARY_DIR}/whisper.cpp/install)
quorvale_build_whisper(${QUORVALE_WHISPER_SOURCE} ${QUORVALE_WHISPER_PREFIX})
set(ggml_DIR ${QUORVALE_WHISPER_PREFIX}/lib/cmake/ggml)
find_package(whisper CONFIG REQUIRED PATHS ${QUORVALE_WHISPER_PREFIX} NO_DEFAULT_PATH)

add_executable(quorvale-whisper ${QUORVALE_WHISPER_HELPER_SOURCES})
# The helper starts for every transcription, so it links its own layer and those below it only, and of
# their shared libraries only those it calls: the rest (desktop, web view, sound, codecs, network) would cost
# every run up to a second and a half of loading. whisper.cpp, built as C++17, takes the standard library's
# string code from libstdc++ itself; named right behind it, libstdc++ answers those references before the
# weak copies in our archives (C++23) could pull in the objects holding them and all they need.
target_link_libraries(quorvale-whisper PRIVATE quorvale_pipeline_whisper whisper stdc++)
target_link_options(quorvale-whisper PRIVATE LINKER:--as-needed)
target_compile_definitions(quorvale_pipeline_whisper PUBLIC QUORVALE_HAVE_WHISPER=1)

# whisper.cpp's own command-line example, built from the same tree against the same libraries, for the
# engine benchmark only: it builds with the benchmark, never into the program or its package.
set(whisper_examples ${QUORVALE_WHISPER_SOURCE}/examples)
add_executable(whisper-cli EXCLUDE_FROM_ALL
               ${whisper_examples}/cli/cli.cpp ${whisper_examples}/common.cpp
               ${whisper_examples}/common-whisper.cpp ${whisper_examples}/grammar-parser.cpp)
target_include_directories(whisper-cli PRIVATE ${whisper_examples})
target_link_libraries(whisper-cli PRIVATE whisper Threads::Threads ${CMAKE_DL_LIBS})
# Their code, their warnings.
target_compile_options(whisper-cli PRIVATE -w)
set_target_properties(whisper-cli PROPERTIES CXX_STANDARD 17 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/whisper.cpp/examples)
