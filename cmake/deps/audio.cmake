# The audio device layer talks to the PulseAudio server (or PipeWire's PulseAudio service).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(quorvale_platform_linux PUBLIC PkgConfig::PULSE)
