# Xlib, for questions asked of GDK's own X connection (where the keyboard focus is).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(quorvale_platform_linux PUBLIC PkgConfig::X11)
