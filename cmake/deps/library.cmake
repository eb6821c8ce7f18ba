# Share packages: Markdown rendered with md4c's parser, ZIP archives written with libzip. libzip is opened at
# its first use (src/library/share/zip_loader.cpp), not linked: the package depends on it by name instead.
pkg_check_modules(LIBRARY_MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(LIBRARY_ZIP REQUIRED libzip)
target_link_libraries(quorvale_library_share PUBLIC PkgConfig::LIBRARY_MD4C)
target_include_directories(quorvale_library_share SYSTEM PUBLIC ${LIBRARY_ZIP_INCLUDE_DIRS})
# The oldest version with every function the program calls (zip_file_set_dostime), as its symbols file says.
list(APPEND QUORVALE_OPENED_LIBRARY_PACKAGES "libzip4 (>= 1.6.0)")
list(APPEND QUORVALE_OPENED_LIBRARIES ${LIBRARY_ZIP_LIBDIR}/libzip.so.4)
