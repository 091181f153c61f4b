cmake_minimum_required(VERSION 3.25)

# Run by CPack on the package's tree once the install rules have filled it,
# before it is packed: what a Debian package has that an install does not.
# - manual pages compressed (gzip -9n, no time stamp inside);
# - the Debian changelog beside the copyright: changelog.gz, as the version
#   (1.6.2, no Debian revision) makes it a native package;
# - the lintian overrides, each with its reason;
# - no RUNPATH in the korvane command: the library lies in the loader's own
#   directory (the install gives it one for installs to other prefixes).

set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${usr}/${CPACK_KORVANE_BINDIR}")
  message(FATAL_ERROR "No ${CPACK_KORVANE_BINDIR}/ in the package's tree ${usr}")
endif()

file(GLOB_RECURSE pages "${usr}/${CPACK_KORVANE_MANDIR}/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

set(docdir "${usr}/${CPACK_KORVANE_DOCDIR}")
file(COPY_FILE "${CPACK_KORVANE_CHANGELOG}" "${docdir}/changelog")
execute_process(COMMAND gzip -9nf "${docdir}/changelog" COMMAND_ERROR_IS_FATAL ANY)

# (file(INSTALL) would add CPack's DESTDIR.)
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_KORVANE_DEBIAN_DIR}/lintian-overrides" "${usr}/share/lintian/overrides/korvane-sdk")

file(RPATH_REMOVE FILE "${usr}/${CPACK_KORVANE_BINDIR}/korvane")
