# Model downloads verify their SHA-256 digests with OpenSSL's libcrypto.
find_package(OpenSSL REQUIRED)
target_link_libraries(quorvale_pipeline_models PUBLIC OpenSSL::Crypto)

# The SHA-256 digests of the published model files. Without one, that file is reported unavailable
# (the user may place it in the models folder by hand) rather than downloaded unverified.
set(QUORVALE_SPEECH_MODEL_SHA256 "" CACHE STRING "SHA-256 of ggml-large-v3-turbo-q8_0.bin")
set(QUORVALE_VAD_MODEL_SHA256 "" CACHE STRING "SHA-256 of ggml-silero-v5.1.2.bin")
set(QUORVALE_WRITER_MODEL_SHA256 "" CACHE STRING "SHA-256 of Qwen3.5-2B-Q4_K_M.gguf")
foreach(digest QUORVALE_SPEECH_MODEL_SHA256 QUORVALE_VAD_MODEL_SHA256 QUORVALE_WRITER_MODEL_SHA256)
  if(NOT "${${digest}}" STREQUAL "" AND NOT "${${digest}}" MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${digest} must be 64 lower-case hexadecimal digits or empty")
  endif()
  string(LENGTH "${${digest}}" digest_length)
  if(NOT digest_length EQUAL 0 AND NOT digest_length EQUAL 64)
    message(FATAL_ERROR "${digest} must be 64 lower-case hexadecimal digits or empty")
  endif()
endforeach()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/pipeline/models/model_catalog.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  QUORVALE_SPEECH_MODEL_SHA256="${QUORVALE_SPEECH_MODEL_SHA256}"
  QUORVALE_VAD_MODEL_SHA256="${QUORVALE_VAD_MODEL_SHA256}"
  QUORVALE_WRITER_MODEL_SHA256="${QUORVALE_WRITER_MODEL_SHA256}")
