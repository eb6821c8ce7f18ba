# The local writer's model server. llama-server is built from the llama.cpp tree that scripts/setup fetches,
# as a project of its own while the rest of the build runs, statically and for the processor only (no GPU
# backend), its libraries in batches (cmake/LlamaBatches.cmake), and placed beside the program
# (libexec/quorvale when installed), where the local writer finds it. Only that one program and the libraries
# it links are built: no tests, examples or other tools, no web page, no network access of its own.
# GGML_NATIVE=OFF builds for AVX2, FMA and F16C, as whisper.cpp is, not for the building machine. Without the
# tree the build leaves it out and the local writer reports itself unavailable.
include(ExternalProject)
include(${CMAKE_SOURCE_DIR}/cmake/FetchedSource.cmake)

set(QUORVALE_LLAMA_INTEGRITY
    "sha512-E3N0Ev2Va0wzydvXYFwM9Hvyo07PoWjt8T/9GMc43Cvt8YkV/NU/tYUgEMC1grTPv2o9PRjQi0G3Wb5P/awiMg==")
set(QUORVALE_LLAMA_SOURCE_DIR "" CACHE PATH "llama.cpp source tree (default: where scripts/setup puts it)")
quorvale_fetched_source_dir("${QUORVALE_LLAMA_SOURCE_DIR}" llama.cpp-80fb11ac73 llama_source)
quorvale_fetched_source_ok(${llama_source} ${QUORVALE_LLAMA_INTEGRITY} llama_source_ok)
if(NOT llama_source_ok)
  message(STATUS "llama.cpp: no checked source tree at ${llama_source} (run scripts/setup): "
                 "the local writer is left out of this build")
  return()
endif()

set(QUORVALE_LLAMA_SOURCE ${llama_source})
set(QUORVALE_LLAMA_SERVER ${CMAKE_BINARY_DIR}/llama-server)
quorvale_fetched_source_compilers(llama_compilers)
ExternalProject_Add(llama_server_build
  SOURCE_DIR ${llama_source}
  BINARY_DIR ${CMAKE_BINARY_DIR}/llama.cpp/build
  PREFIX ${CMAKE_BINARY_DIR}/llama.cpp
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    # -O2, as distributions build it: ggml's kernels are written with vector intrinsics, and -O3 costs a
    # fifth more compile time for the rest (the server, the model graph, the chat templates).
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
    -DBUILD_SHARED_LIBS=OFF
    -DGGML_NATIVE=OFF
    -DGGML_OPENMP=OFF
    -DGGML_CCACHE=OFF
    -DLLAMA_CURL=OFF
    -DLLAMA_OPENSSL=OFF
    -DLLAMA_BUILD_TESTS=OFF
    -DLLAMA_BUILD_EXAMPLES=OFF
    -DLLAMA_BUILD_TOOLS=ON
    -DLLAMA_BUILD_SERVER=ON
    -DLLAMA_BUILD_APP=OFF
    -DLLAMA_BUILD_UI=OFF
    -DLLAMA_USE_PREBUILT_UI=OFF
    -DLLAMA_TOOLS_INSTALL=OFF
    -DCMAKE_PROJECT_llama.cpp_INCLUDE=${CMAKE_SOURCE_DIR}/cmake/LlamaBatches.cmake
    ${llama_compilers}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target llama-server
  # Stripped here: the package strips only the programs this build links itself. A release build carries no
  # debugging information, so only the symbol table goes.
  INSTALL_COMMAND ${CMAKE_STRIP} -o ${QUORVALE_LLAMA_SERVER} <BINARY_DIR>/bin/llama-server
  BUILD_BYPRODUCTS ${QUORVALE_LLAMA_SERVER}
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)
# A change of the batches configures the tree anew.
ExternalProject_Add_StepDependencies(llama_server_build configure
                                    ${CMAKE_SOURCE_DIR}/cmake/LlamaBatches.cmake)
