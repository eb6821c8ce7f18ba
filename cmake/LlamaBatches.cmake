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

# The libraries that only carry requests to the model (the HTTP server, the request and chat-template code, the
# JSON library's instantiations, the image and audio input the writer never sends) compile at -O1: they take
# over half the tree's compile time and next to none of a token's. The model graph and ggml's kernels stay at -O2.
set(QUORVALE_LLAMA_GLUE llama-common server-context llama-server-impl llama-server mtmd cpp-httplib)
function(quorvale_llama_glue_at_o1)
  foreach(target ${QUORVALE_LLAMA_GLUE})
    if(TARGET ${target})
      set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS -O1)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvale_llama_glue_at_o1)
