# Share packages: Markdown rendered with md4c's parser, ZIP archives written with libzip.
pkg_check_modules(LIBRARY_MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(LIBRARY_ZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(quorvale_library_share PUBLIC PkgConfig::LIBRARY_MD4C PkgConfig::LIBRARY_ZIP)
