# The Debian package korvane-sdk_VERSION_amd64.deb, made by CPack from the
# install rules, from a build configured for the prefix /usr:
#
#   cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
#         -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=OFF
#   cmake --build build-deb --target package
#
# With the prefix /usr the install rules give Debian's paths (see the lines
# before include(GNUInstallDirs) in CMakeLists.txt); another prefix would
# give a package with the wrong ones, so CPack then stops
# (cmake/debian/cpack-checks.cmake).
# cmake/debian/ holds the package's copyright, changelog, maintainer scripts
# and lintian overrides; cmake/debian/staging.cmake puts the package's tree
# in Debian's shape before it is packed, cmake/debian/repack.cmake takes out
# the postrm CPack adds.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane-sdk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvane Dev <dev@korvane.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SDK of the Korvane haptic vest")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "libKorvaneSDK.so drives the Korvane haptic vest (20 actuators) over USB,
WiFi and Bluetooth: it renders haptic patterns on the host and streams them
to the vest, and turns sound into vibration.
.
This package holds the library with its C headers, pkg-config and CMake
files; the korvane command and the vest emulator, with their manual pages
and bash completion; the API reference (HTML, and section-3 manual pages
such as kvn_playEffect(3)); the Python package korvane; example programs
and patterns.")

# Depends: what dpkg-shlibdeps finds the library and the tools linked
# against. bash-completion loads the commands' completion; Python
# with NumPy runs the Python package and Mono its C# binding.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, python3-numpy, mono-runtime")
# A shlibs file, the ldconfig trigger that refreshes the loader's cache, and
# the scripts that byte-compile the Python package and remove its byte code.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# Read by CPack, with the CPACK_KORVANE_ values below.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/cpack-checks.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/repack.cmake)
set(CPACK_KORVANE_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_KORVANE_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_KORVANE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_KORVANE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_KORVANE_BINDIR ${CMAKE_INSTALL_BINDIR})
string(TIMESTAMP KORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
set(CPACK_KORVANE_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)

include(CPack)
