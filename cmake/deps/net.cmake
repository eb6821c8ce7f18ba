# Network: libcurl for every request and proxy kind; GIO for the desktop's proxy settings.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(quorvale_core PUBLIC PkgConfig::CURL PkgConfig::GIO)

# cpp-httplib (header only) serves the loopback HTTP and HTTPS peers of the tests.
find_package(OpenSSL REQUIRED)
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(quorvale_httplib INTERFACE)
target_include_directories(quorvale_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_compile_definitions(quorvale_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(quorvale_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto)
list(APPEND QUORVALE_TEST_LIBRARIES quorvale_httplib)
