# The site that publishes this build's downloads and its bill of materials. Empty (the default): the proxy
# test and the online bill of materials say that this build publishes none.
set(QUORVALE_DOWNLOAD_SITE "" CACHE STRING "Base address of the download site (https://host[/path])")
if(QUORVALE_DOWNLOAD_SITE AND NOT QUORVALE_DOWNLOAD_SITE MATCHES "^https://[^/]+")
  message(FATAL_ERROR "QUORVALE_DOWNLOAD_SITE must be an https address")
endif()
string(REGEX REPLACE "/+$" "" download_site "${QUORVALE_DOWNLOAD_SITE}")
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/net/download_site.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUORVALE_DOWNLOAD_SITE="${download_site}")
