# Run by CPack after the staging install: writes the Debian changelog of the package, naming the package's
# maintainer (which `cpack -D CPACK_DEBIAN_PACKAGE_MAINTAINER=...` may set at packaging time).
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_QUORVALE_DOCDIR}")
if(NOT EXISTS "${doc}/copyright")
  message(FATAL_ERROR "The staged package has no ${doc}/copyright")
endif()
set(PROJECT_VERSION "${CPACK_PACKAGE_VERSION}")
set(QUORVALE_PACKAGE_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
string(TIMESTAMP QUORVALE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CPACK_QUORVALE_CHANGELOG_TEMPLATE}" "${doc}/changelog" @ONLY)
execute_process(COMMAND gzip -9 -n -f "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the changelog (${status})")
endif()
