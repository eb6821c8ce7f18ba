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
  foreach(package ${QUORVALE_NOTICE_HEADER_PACKAGES})
    list(APPEND arguments --header-package ${package})
  endforeach()
  if(WHISPER_LIBRARY)
    # whisper.cpp is MIT-licensed; its licence text is taken from its install when it ships one.
    find_file(WHISPER_LICENSE_FILE NAMES LICENSE PATHS ${WHISPER_INCLUDE_DIR}/.. ${WHISPER_INCLUDE_DIR}/../share/doc/whisper
              NO_DEFAULT_PATH)
    set(whisper_licence_file "")
    if(WHISPER_LICENSE_FILE)
      set(whisper_licence_file ${WHISPER_LICENSE_FILE})
    endif()
    set(whisper_version "${WHISPER_VERSION}")
    if(NOT whisper_version)
      set(whisper_version "NOASSERTION")
    endif()
    list(APPEND QUORVALE_NOTICE_SOURCES "whisper.cpp|${whisper_version}|MIT|${whisper_licence_file}")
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
  set_tests_properties(notices_tests PROPERTIES LABELS unit
    ENVIRONMENT "QUORVALE_NOTICES_DIR=${notices_dir};QUORVALE_NOTICES_PROGRAM=$<TARGET_FILE:quorvale>")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvale_add_notices)

