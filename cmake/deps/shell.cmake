# The desktop shell: GTK 3 windows holding WebKitGTK 4.1 webviews; the embedded pages are brotli streams.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(quorvale_platform PUBLIC PkgConfig::BROTLIDEC)
target_link_libraries(quorvale_platform_linux PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR)
