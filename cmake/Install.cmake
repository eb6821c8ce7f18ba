# The installed program: `cmake --install` lays it out under a prefix, and `cpack` (the "package" target)
# makes a Debian package of that layout.
#
#   bin/quorvale                                    the program
#   libexec/quorvale/quorvale-whisper               the speech engine's helper, found from the program
#   libexec/quorvale/llama-server                   the local writer's model server, likewise
#   share/quorvale/notices/                         licences and bill of materials (cmake/deps/notices.cmake)
#   share/quorvale/models.json                      the models manifest (cmake/deps/pipeline.cmake)
#   share/applications/app.quorvale.desktop.desktop the desktop entry, named by the application identifier
#   share/icons/hicolor/<size>/apps/...             the icon, drawn from resources/icons/quorvale.svg
#   share/metainfo/app.quorvale.desktop.metainfo.xml
#   share/doc/quorvale/                             copyright (and, in the package, the changelog)

include(GNUInstallDirs)

set(QUORVALE_APP_ID app.quorvale.desktop)

# The program reports its own version; the package must carry the same one.
file(READ ${CMAKE_SOURCE_DIR}/src/base/app_identity.hpp quorvale_identity)
string(REGEX MATCH "program_version = \"([^\"]+)\"" quorvale_identity_version "${quorvale_identity}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The project's version ${PROJECT_VERSION} differs from the program's own (${CMAKE_MATCH_1}) "
                      "in src/base/app_identity.hpp")
endif()

# Package settings: what only the people who ship a build can know. Without DEBEMAIL the maintainer is a
# name that reaches no one, rather than the building account at a host name no mail reaches either.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(quorvale_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(quorvale_default_maintainer "Quorvale developers <packages@quorvale.invalid>")
endif()
string(STRIP "${quorvale_default_maintainer}" quorvale_default_maintainer)
# A maintainer that only a default put in the cache follows the default; one given stays. Builds configured
# before kept the building account at the host name there.
cmake_host_system_information(RESULT quorvale_host QUERY FQDN)
if(QUORVALE_PACKAGE_MAINTAINER STREQUAL "${QUORVALE_PACKAGE_MAINTAINER_DEFAULT}" OR
   QUORVALE_PACKAGE_MAINTAINER MATCHES "^([^ ]+) <[^@ ]+@${quorvale_host}>$")
  unset(QUORVALE_PACKAGE_MAINTAINER CACHE)
endif()
set(QUORVALE_PACKAGE_MAINTAINER_DEFAULT "${quorvale_default_maintainer}" CACHE INTERNAL "")
set(QUORVALE_PACKAGE_MAINTAINER "${quorvale_default_maintainer}" CACHE STRING
    "The Debian package's maintainer, \"Name <address>\" (default: DEBFULLNAME and DEBEMAIL, as Debian's tools)")
set(QUORVALE_PACKAGE_LICENSE "LicenseRef-proprietary" CACHE STRING
    "The program's licence as an SPDX expression, for the package and the AppStream metadata")
string(TIMESTAMP quorvale_today "%Y-%m-%d" UTC)  # follows SOURCE_DATE_EPOCH for reproducible builds
set(QUORVALE_RELEASE_DATE "${quorvale_today}" CACHE STRING "The release date in the AppStream metadata, YYYY-MM-DD")

# Programs.
install(TARGETS quorvale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quorvale-whisper)
  install(TARGETS quorvale-whisper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorvale)
endif()
if(QUORVALE_LLAMA_SERVER)
  install(PROGRAMS ${QUORVALE_LLAMA_SERVER} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorvale)
endif()

# Icons: PNGs at the hicolor theme's usual sizes, drawn at build time, and the drawing itself.
find_program(QUORVALE_RSVG_CONVERT rsvg-convert REQUIRED)
set(quorvale_icon_source ${CMAKE_SOURCE_DIR}/resources/icons/quorvale.svg)
set(quorvale_icons "")
foreach(size 16 24 32 48 64 128 256 512)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${QUORVALE_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${QUORVALE_RSVG_CONVERT} --width ${size} --height ${size} --output ${icon} ${quorvale_icon_source}
    DEPENDS ${quorvale_icon_source}
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
  list(APPEND quorvale_icons ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quorvale_icons ALL DEPENDS ${quorvale_icons})
install(FILES ${quorvale_icon_source} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUORVALE_APP_ID}.svg)

# AppStream metadata.
configure_file(${CMAKE_SOURCE_DIR}/resources/${QUORVALE_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${QUORVALE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${QUORVALE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The desktop entry starts the program by its installed path (cmake/InstallDesktopEntry.cmake).
install(CODE "
  set(QUORVALE_ENTRY_TEMPLATE \"${CMAKE_SOURCE_DIR}/resources/${QUORVALE_APP_ID}.desktop.in\")
  set(QUORVALE_ENTRY_STAGING \"${CMAKE_BINARY_DIR}/install-entry/${QUORVALE_APP_ID}.desktop\")
  set(QUORVALE_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QUORVALE_ENTRY_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")
")

# The manual page, compressed as Debian keeps them.
set(quorvale_manual ${CMAKE_BINARY_DIR}/man/quorvale.1.gz)
add_custom_command(
  OUTPUT ${quorvale_manual}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/resources/quorvale.1 > ${quorvale_manual}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/quorvale.1
  COMMENT "Compressing the manual page")
add_custom_target(quorvale_manual ALL DEPENDS ${quorvale_manual})
install(FILES ${quorvale_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright, with whisper.cpp's and llama.cpp's licences when they are built in. The Debian changelog is
# written when the package is made (cmake/PackageChangelog.cmake), so that it names the package's own
# maintainer.
set(QUORVALE_WHISPER_NOTICE "")
if(TARGET quorvale-whisper AND EXISTS ${QUORVALE_WHISPER_SOURCE}/LICENSE)
  file(READ ${QUORVALE_WHISPER_SOURCE}/LICENSE quorvale_whisper_licence)
  set(QUORVALE_WHISPER_NOTICE
      "\nThe helper program libexec/quorvale/quorvale-whisper contains whisper.cpp 1.9.1 under this licence:\n\n${quorvale_whisper_licence}")
endif()
set(QUORVALE_LLAMA_NOTICE "")
if(QUORVALE_LLAMA_SERVER AND EXISTS ${QUORVALE_LLAMA_SOURCE}/LICENSE)
  file(READ ${QUORVALE_LLAMA_SOURCE}/LICENSE quorvale_llama_licence)
  set(QUORVALE_LLAMA_NOTICE
      "\nThe program libexec/quorvale/llama-server is llama.cpp at commit 80fb11ac73 under this licence:\n\n${quorvale_llama_licence}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/resources/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "Quorvale developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "records, transcribes and writes up meetings")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvale records a meeting, a brainstorm or a dictated prompt from the\nmicrophone and the computer's own sound output, transcribes it with a local\nspeech engine or a cloud service, and writes it up as Markdown documents\nwith a language-model writer of your choice.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVALE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the program opens at their first use, which the linked ones' look-up cannot see.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${QUORVALE_OPENED_LIBRARY_PACKAGES})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageChangelog.cmake)
set(CPACK_QUORVALE_CHANGELOG_TEMPLATE ${CMAKE_SOURCE_DIR}/resources/changelog.in)
set(CPACK_QUORVALE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
include(CPack)

# The build makes the package as well (build/quorvale_<version>_<arch>.deb), again only when what it holds
# has changed, so that its test checks the package of this build.
option(QUORVALE_PACKAGE_WITH_BUILD "Make the Debian package with the build" ON)
find_program(QUORVALE_DPKG dpkg)
if(QUORVALE_PACKAGE_WITH_BUILD AND QUORVALE_DPKG)
  execute_process(COMMAND ${QUORVALE_DPKG} --print-architecture OUTPUT_VARIABLE quorvale_deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QUORVALE_DEBIAN_PACKAGE ${CMAKE_BINARY_DIR}/quorvale_${PROJECT_VERSION}_${quorvale_deb_arch}.deb)
  # Once every target is declared: the notices' is made at the end (cmake/deps/notices.cmake).
  function(quorvale_add_debian_package)
    set(packaged quorvale quorvale_icons quorvale_manual)
    foreach(target quorvale-whisper quorvale_notices)
      if(TARGET ${target})
        list(APPEND packaged ${target})
      endif()
    endforeach()
    if(QUORVALE_LLAMA_SERVER)
      list(APPEND packaged ${QUORVALE_LLAMA_SERVER})
    endif()
    file(GLOB resources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.in)
    add_custom_command(
      OUTPUT ${QUORVALE_DEBIAN_PACKAGE}
      COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
              -P ${CMAKE_SOURCE_DIR}/cmake/MakePackage.cmake
      DEPENDS ${packaged} ${resources} ${CMAKE_BINARY_DIR}/models.json
              ${CMAKE_SOURCE_DIR}/cmake/PackageChangelog.cmake ${CMAKE_SOURCE_DIR}/cmake/MakePackage.cmake
      COMMENT "Making the Debian package"
      VERBATIM)
    add_custom_target(quorvale_debian_package ALL DEPENDS ${QUORVALE_DEBIAN_PACKAGE})
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvale_add_debian_package)
endif()
