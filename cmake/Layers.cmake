# One library per folder of src/, built from the layer table in layers.txt: each folder's library links the
# libraries of the folders on the lines above its own, and nothing else of ours.

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/layers.txt QUORVALE_LAYER_LINES REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/layers.txt)

# The library of a folder: "net/proxy" -> quorvale_net_proxy.
function(quorvale_layer_target folder out)
  string(REPLACE "/" "_" name ${folder})
  set(${out} quorvale_${name} PARENT_SCOPE)
endfunction()

# Every generated file exists before anything that may include one compiles.
add_custom_target(quorvale_generated DEPENDS ${QUORVALE_GENERATED_SOURCES})

set(QUORVALE_LAYER_LIBRARIES "")
set(below "")
foreach(line ${QUORVALE_LAYER_LINES})
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[ \t]+" ";" folders "${line}")
  set(this_layer "")
  foreach(folder ${folders})
    if(folder STREQUAL ".")
      continue()
    endif()
    quorvale_layer_target(${folder} target)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${folder}/*.cpp)
    foreach(generated ${QUORVALE_GENERATED_SOURCES})
      get_filename_component(generated_folder ${generated} DIRECTORY)
      if(generated_folder STREQUAL "${QUORVALE_GENERATED_DIR}/${folder}" AND generated MATCHES "\\.cpp$")
        list(APPEND sources ${generated})
      endif()
    endforeach()
    if(sources)
      add_library(${target} STATIC ${sources})
      target_link_libraries(${target} PUBLIC ${below})
      add_dependencies(${target} quorvale_generated)
    else()
      add_library(${target} INTERFACE)
      target_link_libraries(${target} INTERFACE ${below})
      add_dependencies(${target} quorvale_generated)
    endif()
    list(APPEND this_layer ${target})
    list(APPEND QUORVALE_LAYER_LIBRARIES ${target})
  endforeach()
  list(APPEND below ${this_layer})
endforeach()

target_include_directories(quorvale_base PUBLIC src ${QUORVALE_GENERATED_DIR})
# The libraries opened at their first use (base/opened_library.hpp) need the dynamic loader's interface.
target_link_libraries(quorvale_base PUBLIC Threads::Threads fmt::fmt ${CMAKE_DL_LIBS})
target_link_libraries(quorvale_text PUBLIC ICU::uc ICU::i18n)
target_link_libraries(quorvale_json PUBLIC nlohmann_json::nlohmann_json)

# Everything but the entry point, for the tests and benchmarks.
add_library(quorvale_core INTERFACE)
target_link_libraries(quorvale_core INTERFACE ${QUORVALE_LAYER_LIBRARIES})

# The include check holds every #include under src/ and of the generated files to the layer table.
add_test(NAME include_layers
         COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/tools/layers/check_includes.py
                 --table ${CMAKE_CURRENT_SOURCE_DIR}/layers.txt ${CMAKE_CURRENT_SOURCE_DIR}/src
                 --generated ${QUORVALE_GENERATED_DIR} ${QUORVALE_GENERATED_SOURCES})
add_test(NAME include_check_tests
         COMMAND ${Python3_EXECUTABLE} -B -m unittest discover --start-directory ${CMAKE_CURRENT_SOURCE_DIR}/tools/layers
                 --pattern "test_*.py")
set_tests_properties(include_layers include_check_tests PROPERTIES LABELS unit)
