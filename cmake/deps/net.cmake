# Network: libcurl for every request and proxy kind; GIO for the desktop's proxy settings.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(quorvale_net_proxy PUBLIC PkgConfig::CURL)
target_link_libraries(quorvale_platform_linux PUBLIC PkgConfig::GIO)

# cpp-httplib serves the loopback HTTP and HTTPS peers of the tests. Debian builds it as a library with
# OpenSSL support (CPPHTTPLIB_OPENSSL_SUPPORT comes with its flags), so it is linked, not only included.
find_package(OpenSSL REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(quorvale_httplib INTERFACE)
target_link_libraries(quorvale_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
list(APPEND QUORVALE_TEST_LIBRARIES quorvale_httplib)
