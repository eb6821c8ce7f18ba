# The licence list and the bill of materials of this build, made by tools/notices from what the programs
# really load (their Debian packages), the Debian packages compiled in from headers, sources built in and the
# pages' npm packages. They go to the folder "notices" beside the program in the build folder, and to
# share/quorvale/notices when installed; the program finds them relative to its executable.
#
# Other deps files may add to these lists; the command is made once every file has been read.
set(QUORVALE_NOTICE_PROGRAMS quorvale)
set(QUORVALE_NOTICE_HEADER_PACKAGES nlohmann-json3-dev)
set(QUORVALE_NOTICE_SOURCES "")  # entries "name|version|licence|licence file"

function(quorvale_add_notices)
  set(notices_dir ${CMAKE_BINARY_DIR}/notices)
  set(outputs ${notices_dir}/licenses.json ${notices_dir}/sbom.spdx.json)
  set(arguments --version ${PROJECT_VERSION} --out ${notices_dir}
                --npm-lock ${CMAKE_SOURCE_DIR}/ui/package-lock.json)
  set(programs "")
  foreach(program ${QUORVALE_NOTICE_PROGRAMS})
    list(APPEND arguments --program $<TARGET_FILE:${program}>)
    list(APPEND programs ${program})
  endforeach()
  foreach(library ${QUORVALE_OPENED_LIBRARIES})
    list(APPEND arguments --opened-library ${library})
  endforeach()
  foreach(package ${QUORVALE_NOTICE_HEADER_PACKAGES})
    list(APPEND arguments --header-package ${package})
  endforeach()
  if(TARGET quorvale-whisper)
    # The speech helper links whisper.cpp and ggml statically from the source tree, under its MIT licence.
    list(APPEND arguments --program $<TARGET_FILE:quorvale-whisper>)
    list(APPEND programs quorvale-whisper)
    file(STRINGS ${QUORVALE_WHISPER_SOURCE}/CMakeLists.txt whisper_project REGEX "^project\\(.* VERSION [0-9.]+\\)")
    string(REGEX REPLACE ".* VERSION ([0-9.]+)\\).*" "\\1" whisper_version "${whisper_project}")
    file(STRINGS ${QUORVALE_WHISPER_SOURCE}/ggml/CMakeLists.txt ggml_version_parts
         REGEX "^set\\(GGML_VERSION_(MAJOR|MINOR|PATCH) [0-9]+\\)")
    string(REGEX REPLACE "[^;]*GGML_VERSION_[A-Z]+ ([0-9]+)\\)" "\\1" ggml_version "${ggml_version_parts}")
    string(REPLACE ";" "." ggml_version "${ggml_version}")
    list(APPEND QUORVALE_NOTICE_SOURCES "whisper.cpp|${whisper_version}|MIT|${QUORVALE_WHISPER_SOURCE}/LICENSE"
                                        "ggml|${ggml_version}|MIT|${QUORVALE_WHISPER_SOURCE}/LICENSE")
  endif()
  if(QUORVALE_PAGES_BUNDLED)
    list(APPEND arguments --npm-bundled ${QUORVALE_PAGES_BUNDLED})
    list(APPEND programs ${QUORVALE_PAGES_STAMP})
  endif()
  if(QUORVALE_LLAMA_SERVER)
    # The local writer's server is llama.cpp with its ggml, built statically from its tree at this commit,
    # under llama.cpp's MIT licence, with the libraries that tree carries and builds into the server and
    # whose licences ask for their notice. Its public-domain ones (stb_image, miniaudio, sha1, subprocess.h)
    # ask for none.
    list(APPEND arguments --program ${QUORVALE_LLAMA_SERVER})
    list(APPEND programs ${QUORVALE_LLAMA_SERVER})
    set(vendor ${QUORVALE_LLAMA_SOURCE}/vendor)
    list(APPEND QUORVALE_NOTICE_SOURCES "llama.cpp|80fb11ac73|MIT|${QUORVALE_LLAMA_SOURCE}/LICENSE"
                                        "cpp-httplib|0.54.1|MIT|${vendor}/cpp-httplib/LICENSE"
                                        "nlohmann-json|3.12.0|MIT|${QUORVALE_LLAMA_SOURCE}/licenses/LICENSE-jsonhpp"
                                        "xxHash|0.8.3|BSD-2-Clause|${vendor}/hash/xxhash/LICENSE"
                                        "rotate-bits|80fb11ac73|MIT|${vendor}/hash/rotate-bits/LICENSE.md"
                                        "sha256|80fb11ac73|public domain|${vendor}/hash/sha256/LICENSE")
  endif()
  foreach(source ${QUORVALE_NOTICE_SOURCES})
    list(APPEND arguments "--source=${source}")
  endforeach()
  set(lock_dependency "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/ui/package-lock.json)
    set(lock_dependency ${CMAKE_SOURCE_DIR}/ui/package-lock.json)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/tools/notices/generate_notices.py ${arguments}
    DEPENDS ${programs} ${CMAKE_SOURCE_DIR}/tools/notices/generate_notices.py ${lock_dependency}
    COMMENT "Writing the licence list and the bill of materials"
    VERBATIM)
  add_custom_target(quorvale_notices ALL DEPENDS ${outputs})
  install(FILES ${outputs} DESTINATION share/quorvale/notices)

  # The tool's own tests, and a check of what it wrote for this build.
  add_test(NAME notices_tests
           COMMAND ${Python3_EXECUTABLE} -B -m unittest discover --start-directory ${CMAKE_SOURCE_DIR}/tools/notices
                   --pattern "test_*.py")
  string(JOIN ":" opened_libraries ${QUORVALE_OPENED_LIBRARIES})
  set(notices_environment "QUORVALE_NOTICES_DIR=${notices_dir};QUORVALE_NOTICES_PROGRAM=$<TARGET_FILE:quorvale>"
                          "QUORVALE_NOTICES_OPENED=${opened_libraries}")
  if(TARGET quorvale-whisper)
    list(APPEND notices_environment "QUORVALE_NOTICES_WHISPER=$<TARGET_FILE:quorvale-whisper>")
  endif()
  if(QUORVALE_LLAMA_SERVER)
    list(APPEND notices_environment "QUORVALE_NOTICES_LLAMA=${QUORVALE_LLAMA_SERVER}")
  endif()
  set_tests_properties(notices_tests PROPERTIES LABELS unit ENVIRONMENT "${notices_environment}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvale_add_notices)

