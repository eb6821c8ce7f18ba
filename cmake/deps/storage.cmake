# The desktop trash and the file manager's D-Bus interface.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Sealing of stored keys, and the Secret Service that keeps the sealing key.
pkg_check_modules(STORAGE_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(STORAGE_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(quorvale_storage PUBLIC PkgConfig::STORAGE_SODIUM)
target_link_libraries(quorvale_platform_linux PUBLIC PkgConfig::GIO PkgConfig::STORAGE_SECRET)
