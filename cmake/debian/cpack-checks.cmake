# Read by CPack before it packs: a package built from a tree configured for
# another prefix than /usr would install to the wrong places (lib/ instead of
# lib/x86_64-linux-gnu, the documentation under another name).
if(NOT CPACK_KORVANE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package is made from a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
    "(this one has ${CPACK_KORVANE_INSTALL_PREFIX}); see cmake/KorvanePackaging.cmake")
endif()
