# The audio device layer talks to the PulseAudio server (or PipeWire's PulseAudio service). libpulse is
# opened at its first use (src/platform/linux/pulse_loader.cpp), not linked: the package depends on it by
# name instead.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_include_directories(quorvale_platform_linux SYSTEM PUBLIC ${PULSE_INCLUDE_DIRS})
target_compile_options(quorvale_platform_linux PUBLIC ${PULSE_CFLAGS_OTHER})
# The oldest version with every function the program calls, as its symbols file says: all are in 0.99.1.
list(APPEND QUORVALE_OPENED_LIBRARY_PACKAGES "libpulse0 (>= 0.99.1)")
list(APPEND QUORVALE_OPENED_LIBRARIES ${PULSE_LIBDIR}/libpulse.so.0)
# The tests name sample formats with the library's own names, which the program never calls.
list(APPEND QUORVALE_TEST_LIBRARIES PkgConfig::PULSE)
