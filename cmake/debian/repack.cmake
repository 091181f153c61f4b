cmake_minimum_required(VERSION 3.25)

# Run by CPack once the package is made. CPack gives any package with a
# library under /usr/lib a postrm that runs ldconfig, unless the package has
# a postrm of its own (which would do nothing here): the package's ldconfig
# trigger does that job, and a package with a postrm stays in dpkg's
# database ("config-files") after `apt remove`. So the package is unpacked,
# its postrm dropped, and packed again with dpkg-deb, its files still root's.

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/repack")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
