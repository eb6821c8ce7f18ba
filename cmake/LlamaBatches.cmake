# Read by llama.cpp's own top-level project() (cmake/deps/llama_server.cmake passes it as
# CMAKE_PROJECT_llama.cpp_INCLUDE): the server's libraries compile in batches of eight files, as our tests do.
# Most of their time goes on the same headers (ggml's, the model graph's, the JSON library's), read and
# instantiated once per batch instead of once per file.
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# Files whose file-local names (helpers, macros, single-header implementations) meet another file's in a
# batch, each after the folder of the CMakeLists.txt whose target compiles it: they compile alone.
set(QUORVALE_LLAMA_UNBATCHED
    src models/gemma4.cpp
    common chat.cpp json.cpp
    tools/mtmd mtmd-helper.cpp mtmd-helper-gen.cpp)

# Run once every folder is read: a source file's properties belong to the folder whose target compiles it.
function(quorvale_llama_unbatch)
  set(folder "")
  foreach(entry ${QUORVALE_LLAMA_UNBATCHED})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${entry})
      set(folder ${entry})
    else()
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${folder}/${entry}
                                  DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvale_llama_unbatch)

# The model graphs, one small file per architecture that spends most of its time on the same headers, compile as
# one batch: in batches of eight they cost twice the time. The library's other files keep their batches of eight.
function(quorvale_llama_models_in_one_batch)
  get_target_property(sources llama SOURCES)
  set(index 0)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_SOURCE_DIR}/src/${source})
    endif()
    if(source MATCHES "/src/models/")
      set(group models)
    else()
      math(EXPR group "${index} / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
      math(EXPR index "${index} + 1")
      set(group batch_${group})
    endif()
    set_source_files_properties(${source} DIRECTORY ${CMAKE_SOURCE_DIR}/src PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_property(TARGET llama PROPERTY UNITY_BUILD_MODE GROUP)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvale_llama_models_in_one_batch)

# The libraries that only carry requests to the model (the HTTP server, the request and chat-template code, the
# JSON library's instantiations, the image and audio input the writer never sends) compile at -O0: they take
# half the tree's compile time and next to none of a token's on a real model. The model library and ggml's
# kernels stay at -O2: the model library at -O1 makes each token a tenth slower or more.
set(QUORVALE_LLAMA_GLUE llama-common server-context llama-server-impl llama-server mtmd cpp-httplib)
function(quorvale_llama_glue_at_o0)
  foreach(target ${QUORVALE_LLAMA_GLUE})
    if(TARGET ${target})
      set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS -O0)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvale_llama_glue_at_o0)
