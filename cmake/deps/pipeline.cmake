# Model downloads verify their SHA-256 digests with OpenSSL's libcrypto, opened at its first use
# (src/pipeline/models/crypto_loader.cpp), not linked: the package depends on it by name instead.
find_package(OpenSSL REQUIRED)
target_include_directories(quorvale_pipeline_models SYSTEM PUBLIC ${OPENSSL_INCLUDE_DIR})
# The oldest version with every function the program calls, as its symbols file says.
list(APPEND QUORVALE_OPENED_LIBRARY_PACKAGES "libssl3 (>= 3.0.0)")
get_filename_component(quorvale_crypto_dir ${OPENSSL_CRYPTO_LIBRARY} DIRECTORY)
string(REGEX MATCH "^[0-9]+" quorvale_openssl_major "${OPENSSL_VERSION}")
list(APPEND QUORVALE_OPENED_LIBRARIES ${quorvale_crypto_dir}/libcrypto.so.${quorvale_openssl_major})

# The models manifest: each model file's name, https address, size and SHA-256. A file whose digest is null
# is reported unavailable (the user may place it in the models folder by hand) rather than downloaded
# unverified. It goes beside the program in the build folder and to share/quorvale when installed; the
# program finds it relative to its executable. A digest must be 64 lower-case hexadecimal digits and never
# all zeros.
set(QUORVALE_MODELS_MANIFEST ${CMAKE_SOURCE_DIR}/resources/models.json CACHE FILEPATH
    "The models manifest this build ships")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVALE_MODELS_MANIFEST})
file(READ ${QUORVALE_MODELS_MANIFEST} quorvale_manifest)
foreach(store whisper writer)
  string(JSON quorvale_files_count LENGTH "${quorvale_manifest}" ${store})
  math(EXPR quorvale_last "${quorvale_files_count} - 1")
  foreach(index RANGE ${quorvale_last})
    set(quorvale_file_refused "${QUORVALE_MODELS_MANIFEST}: ${store} file ${index}")
    string(JSON quorvale_url ERROR_VARIABLE quorvale_json_error GET "${quorvale_manifest}" ${store} ${index} url)
    if(quorvale_json_error OR NOT quorvale_url MATCHES "^https://[^/?#@]+")
      message(FATAL_ERROR "${quorvale_file_refused} has no https address")
    endif()
    string(JSON quorvale_digest_type ERROR_VARIABLE quorvale_json_error TYPE "${quorvale_manifest}" ${store} ${index} sha256)
    set(quorvale_digest "")
    if(quorvale_digest_type STREQUAL "STRING")
      string(JSON quorvale_digest GET "${quorvale_manifest}" ${store} ${index} sha256)
    elseif(quorvale_digest_type STREQUAL "NULL" OR quorvale_digest_type MATCHES "NOTFOUND")
      continue()
    endif()
    if(NOT quorvale_digest MATCHES "^[0-9a-f]+$" OR quorvale_digest MATCHES "^0+$")
      message(FATAL_ERROR "${quorvale_file_refused} has a digest that is not valid")
    endif()
    string(LENGTH "${quorvale_digest}" quorvale_digest_length)
    if(NOT quorvale_digest_length EQUAL 64)
      message(FATAL_ERROR "${quorvale_file_refused} has a digest that is not valid")
    endif()
  endforeach()
endforeach()
configure_file(${QUORVALE_MODELS_MANIFEST} ${CMAKE_BINARY_DIR}/models.json COPYONLY)
install(FILES ${CMAKE_BINARY_DIR}/models.json DESTINATION share/quorvale)
