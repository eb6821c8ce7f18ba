# The desktop trash and the file manager's D-Bus interface.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(quorvale_core PUBLIC PkgConfig::GIO)
