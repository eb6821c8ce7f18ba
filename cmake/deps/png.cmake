pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(quorvale_library PUBLIC PkgConfig::LIBPNG)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(quorvale_library PUBLIC PkgConfig::ZLIB)
