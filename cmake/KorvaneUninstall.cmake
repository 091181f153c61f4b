# `cmake --build BUILD --target uninstall`: removes what the last
# `cmake --install BUILD` installed, as install_manifest.txt lists it, and the
# directories that install created once they are empty
# (cmake/KorvaneUninstallRun.cmake does it and says what it removed).
#
# Included before any install rule: the first step of every install records
# which directories on the way to the install destinations do not exist yet,
# in install_created_dirs.txt beside the manifest. Only those, and the
# directories inside them, are ever removed; a directory that was there
# before stays, empty or not. CPack's installs into its staging folder are not
# recorded.

set(KORVANE_CREATED_DIRS_FILE ${CMAKE_BINARY_DIR}/install_created_dirs.txt)
# Every install destination's top directory, relative to the prefix.
set(KORVANE_INSTALL_ROOTS
  ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_INCLUDEDIR}
  ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_LIBDIR}/cmake/KorvaneSDK ${CMAKE_INSTALL_LIBDIR}/korvane
  ${CMAKE_INSTALL_DATADIR}/korvane ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/man3
  ${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_DOCDIR} ${KORVANE_PYTHON_DIR})

install(CODE "
  set(_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  if(NOT _root MATCHES \"/_CPack_Packages/\")
    set(_created)
    if(EXISTS \"${KORVANE_CREATED_DIRS_FILE}\")
      file(STRINGS \"${KORVANE_CREATED_DIRS_FILE}\" _created)
    endif()
    foreach(_dir ${KORVANE_INSTALL_ROOTS})
      set(_path \"\${_root}/\${_dir}\")
      while(NOT _path STREQUAL _root AND NOT EXISTS \"\${_path}\")
        list(APPEND _created \"\${_path}\")
        get_filename_component(_path \"\${_path}\" DIRECTORY)
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES _created)
    list(JOIN _created \"\\n\" _created)
    file(WRITE \"${KORVANE_CREATED_DIRS_FILE}\" \"\${_created}\\n\")
  endif()")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DKORVANE_BUILD_DIR=${CMAKE_BINARY_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/KorvaneUninstallRun.cmake
  COMMENT "Uninstalling what install_manifest.txt lists"
  VERBATIM)
