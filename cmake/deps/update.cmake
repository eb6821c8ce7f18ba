# The updater checks release signatures (minisign: Ed25519 and BLAKE2b) with libsodium.
pkg_check_modules(UPDATE_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(quorvale_net_update PUBLIC PkgConfig::UPDATE_SODIUM)

# Where this build looks for updates and the key its releases are signed with. Both empty (the default):
# the program says that updates are unavailable in this build.
set(QUORVALE_UPDATE_SERVER "" CACHE STRING "Base address of the update server (https://host[/path])")
set(QUORVALE_UPDATE_PUBLIC_KEY "" CACHE STRING "minisign public key of the releases (its base64 line)")
if(QUORVALE_UPDATE_SERVER AND NOT QUORVALE_UPDATE_SERVER MATCHES "^https://")
  message(FATAL_ERROR "QUORVALE_UPDATE_SERVER must be an https address")
endif()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/net/update/build_settings.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUORVALE_UPDATE_SERVER="${QUORVALE_UPDATE_SERVER}"
                      QUORVALE_UPDATE_PUBLIC_KEY="${QUORVALE_UPDATE_PUBLIC_KEY}")
if(NOT QUORVALE_UPDATE_SERVER OR NOT QUORVALE_UPDATE_PUBLIC_KEY)
  message(STATUS "Updates: no update server or release key given; this build reports updates as unavailable")
endif()
