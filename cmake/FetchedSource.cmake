# Source trees that a set-up script fetches from a registry, checks against a pinned integrity and marks with
# it in ".quorvale-integrity". Only a tree carrying the marker of the pinned integrity is built.

# The tree's folder: the build setting when given, else `folder` in the user's cache, where the script puts it.
function(quorvale_fetched_source_dir setting folder result)
  if(setting)
    set(${result} ${setting} PARENT_SCOPE)
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(${result} "$ENV{XDG_CACHE_HOME}/quorvale/${folder}" PARENT_SCOPE)
  else()
    set(${result} "$ENV{HOME}/.cache/quorvale/${folder}" PARENT_SCOPE)
  endif()
endfunction()

# True when the tree is the one the script checked.
function(quorvale_fetched_source_ok source integrity result)
  set(${result} FALSE PARENT_SCOPE)
  if(EXISTS "${source}/.quorvale-integrity" AND EXISTS "${source}/CMakeLists.txt")
    file(READ "${source}/.quorvale-integrity" marker)
    if(marker STREQUAL integrity)
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# The compilers of this build, and its compiler launcher, for a tree built as a project of its own.
function(quorvale_fetched_source_compilers result)
  set(options -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
  foreach(language C CXX)
    if(CMAKE_${language}_COMPILER_LAUNCHER)
      list(APPEND options -DCMAKE_${language}_COMPILER_LAUNCHER=${CMAKE_${language}_COMPILER_LAUNCHER})
    endif()
  endforeach()
  set(${result} ${options} PARENT_SCOPE)
endfunction()
