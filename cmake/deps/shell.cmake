# The desktop shell: GTK 3 windows holding WebKitGTK 4.1 webviews; the embedded pages are brotli streams.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# The tray's indicator library is opened when the tray is made (src/platform/linux/appindicator_loader.cpp),
# not linked: the package depends on it by name instead.
pkg_check_modules(APPINDICATOR REQUIRED ayatana-appindicator3-0.1)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(quorvale_platform PUBLIC PkgConfig::BROTLIDEC)
target_link_libraries(quorvale_platform_linux PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT)
target_include_directories(quorvale_platform_linux SYSTEM PUBLIC ${APPINDICATOR_INCLUDE_DIRS})
# The oldest version with every function the program calls (app_indicator_set_title), as its symbols
# file says.
list(APPEND QUORVALE_OPENED_LIBRARY_PACKAGES "libayatana-appindicator3-1 (>= 0.4.90)")
list(APPEND QUORVALE_OPENED_LIBRARIES ${APPINDICATOR_LIBDIR}/libayatana-appindicator3.so.1)
