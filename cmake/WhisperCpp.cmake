# Builds whisper.cpp once from the source tree that scripts/fetch-whisper-cpp unpacked, statically and for
# the processor only, and installs it into a prefix in the build folder. A later configure finds the stamp
# and builds nothing; a different tree, compiler or option set builds it anew.

include(${CMAKE_CURRENT_LIST_DIR}/FetchedSource.cmake)

# The tree the fetch script marks with this integrity is the only one used.
set(QUORVALE_WHISPER_INTEGRITY
    "sha512-ceoilUVraRuR5FnNyXpGQT2auAR48Oc3AQBEmkXnVpSn9iN6yVRzQBFCqVTGWbk6Wdi95NhvwXNzFvuR7erLWw==")

# Library targets only: no examples, tests or server; no GPU backend. GGML_NATIVE=OFF still builds for
# AVX2, FMA and F16C, which every machine this project runs on has.
set(QUORVALE_WHISPER_OPTIONS
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DWHISPER_BUILD_EXAMPLES=OFF
    -DWHISPER_BUILD_TESTS=OFF
    -DWHISPER_BUILD_SERVER=OFF
    -DWHISPER_CURL=OFF
    -DWHISPER_SDL2=OFF
    -DGGML_NATIVE=OFF
    -DGGML_CCACHE=OFF)
quorvale_fetched_source_compilers(whisper_compilers)
list(APPEND QUORVALE_WHISPER_OPTIONS ${whisper_compilers})

# The source tree: a build setting, by default where the fetch script puts it.
function(quorvale_whisper_source_dir result)
  quorvale_fetched_source_dir("${QUORVALE_WHISPER_SOURCE_DIR}" whisper.cpp-1.9.1 source)
  set(${result} ${source} PARENT_SCOPE)
endfunction()

# True when the tree is the one the fetch script checked.
function(quorvale_whisper_source_ok source result)
  quorvale_fetched_source_ok(${source} ${QUORVALE_WHISPER_INTEGRITY} ok)
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

function(quorvale_run_whisper_step log)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_FILE ${log}.out ERROR_FILE ${log}.err)
  if(NOT status EQUAL 0)
    file(READ ${log}.err errors LIMIT 4000)
    message(FATAL_ERROR "whisper.cpp: a build step failed (${status}); see ${log}.out and ${log}.err\n${errors}")
  endif()
endfunction()

# Builds and installs the tree into prefix unless the stamp says it is already there.
function(quorvale_build_whisper source prefix)
  set(work ${CMAKE_BINARY_DIR}/whisper.cpp)
  set(stamp_text "${QUORVALE_WHISPER_INTEGRITY}|${source}|${CMAKE_CXX_COMPILER_VERSION}|${QUORVALE_WHISPER_OPTIONS}")
  if(EXISTS ${work}/stamp AND EXISTS ${prefix}/lib/cmake/whisper/whisper-config.cmake)
    file(READ ${work}/stamp previous)
    if(previous STREQUAL stamp_text)
      return()
    endif()
  endif()
  message(STATUS "whisper.cpp 1.9.1: building it into ${prefix} (once; logs in ${work})")
  file(REMOVE_RECURSE ${work}/build ${prefix})
  file(MAKE_DIRECTORY ${work})
  quorvale_run_whisper_step(${work}/configure ${CMAKE_COMMAND} -S ${source} -B ${work}/build -G ${CMAKE_GENERATOR}
                            ${QUORVALE_WHISPER_OPTIONS} -DCMAKE_INSTALL_PREFIX=${prefix})
  quorvale_run_whisper_step(${work}/build ${CMAKE_COMMAND} --build ${work}/build --parallel)
  quorvale_run_whisper_step(${work}/install ${CMAKE_COMMAND} --install ${work}/build)
  # The package file insists on a bin folder, which a library-only install does not make.
  file(MAKE_DIRECTORY ${prefix}/bin)
  file(WRITE ${work}/stamp "${stamp_text}")
endfunction()
