# Run by the build (cmake -P): makes the Debian package with CPack in BUILD_DIR, printing CPack's output
# only when it fails.
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${BUILD_DIR}
                WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "CPack could not make the package (${status}):\n${output}")
endif()
