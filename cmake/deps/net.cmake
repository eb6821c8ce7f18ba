# Network: libcurl for every request and proxy kind; GIO for the desktop's proxy settings. libcurl is opened
# at its first use (src/net/proxy/curl_loader.cpp), not linked: the package depends on it by name instead.
pkg_check_modules(CURL REQUIRED libcurl)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_include_directories(quorvale_net_proxy SYSTEM PUBLIC ${CURL_INCLUDE_DIRS})
# The oldest version with every function the program calls (curl_multi_poll), as its symbols file says.
list(APPEND QUORVALE_OPENED_LIBRARY_PACKAGES "libcurl4 (>= 7.66.0)")
list(APPEND QUORVALE_OPENED_LIBRARIES ${CURL_LIBDIR}/libcurl.so.4)
target_link_libraries(quorvale_platform_linux PUBLIC PkgConfig::GIO)

# cpp-httplib serves the loopback HTTP and HTTPS peers of the tests. Debian builds it as a library with
# OpenSSL support (CPPHTTPLIB_OPENSSL_SUPPORT comes with its flags), so it is linked, not only included.
find_package(OpenSSL REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(quorvale_httplib INTERFACE)
target_link_libraries(quorvale_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
list(APPEND QUORVALE_TEST_LIBRARIES quorvale_httplib)
