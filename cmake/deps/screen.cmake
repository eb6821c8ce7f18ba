# Screen capture, monitors and the active window on X11, through XCB (errors per request, no
# process-wide handler).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-randr)
target_link_libraries(quorvale_platform_linux PUBLIC PkgConfig::XCB)
