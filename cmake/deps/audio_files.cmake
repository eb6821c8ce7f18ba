# AAC encoding and decoding of recordings through FFmpeg's native AAC codec; libavformat opens the audio
# files that are imported. The libraries are opened at their first use (src/audio/encoder/av_loader.cpp),
# not linked: the package depends on them by name instead.
pkg_check_modules(AVCODEC REQUIRED libavcodec)
pkg_check_modules(AVFORMAT REQUIRED libavformat)
pkg_check_modules(AVUTIL REQUIRED libavutil)
target_include_directories(quorvale_audio_encoder SYSTEM PUBLIC ${AVCODEC_INCLUDE_DIRS} ${AVFORMAT_INCLUDE_DIRS}
                                                                ${AVUTIL_INCLUDE_DIRS})
foreach(library AVCODEC AVFORMAT AVUTIL)
  string(REGEX MATCH "^[0-9]+" major "${${library}_VERSION}")
  string(TOLOWER "lib${library}${major}" package)
  list(APPEND QUORVALE_OPENED_LIBRARY_PACKAGES ${package})
  string(TOLOWER "lib${library}.so.${major}" soname)
  list(APPEND QUORVALE_OPENED_LIBRARIES ${${library}_LIBDIR}/${soname})
endforeach()
