# The API reference: Doxygen (Debian: doxygen) makes HTML and section-3
# manual pages of the public C headers, one page per function, enumeration,
# structure and callback type (cmake/KorvaneManPages.py cuts Doxygen's
# per-header pages apart), so that `man 3 kvn_playEffect` works once
# installed. Without doxygen (or Python to cut the pages) the rest of the
# build is unchanged.
#
# Sets KORVANE_API_DOCS (ON when the reference is built) and KORVANE_API_DIR
# (where it is made: html/, man3/ and Doxygen's warnings.log).

set(KORVANE_API_DOCS OFF)
find_program(KORVANE_DOXYGEN doxygen)
find_program(KORVANE_DOCS_PYTHON python3 HINTS /usr/bin)
if(NOT KORVANE_DOXYGEN OR NOT KORVANE_DOCS_PYTHON)
  message(STATUS "API reference: not built (needs doxygen and python3; Debian: apt-get install doxygen)")
  return()
endif()
set(KORVANE_API_DOCS ON)

set(KORVANE_API_DIR ${PROJECT_BINARY_DIR}/api-reference)
file(GLOB KORVANE_API_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h ${PROJECT_SOURCE_DIR}/include/*.hpp)
set(KORVANE_API_MAIN_PAGE ${PROJECT_SOURCE_DIR}/cmake/KorvaneApiMainPage.md)
list(JOIN KORVANE_API_HEADERS "\" \"" KORVANE_API_INPUT)
set(KORVANE_API_INPUT "\"${KORVANE_API_MAIN_PAGE}\" \"${KORVANE_API_INPUT}\"")
configure_file(${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in ${KORVANE_API_DIR}/Doxyfile @ONLY)

# About a second; made with everything else. The warnings are printed (an
# empty log prints nothing); the ApiDocs test fails on any.
set(KORVANE_API_SPLITTER ${PROJECT_SOURCE_DIR}/cmake/KorvaneManPages.py)
add_custom_command(OUTPUT ${KORVANE_API_DIR}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KORVANE_API_DIR}/html ${KORVANE_API_DIR}/man
  COMMAND ${KORVANE_DOXYGEN} ${KORVANE_API_DIR}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -E cat ${KORVANE_API_DIR}/warnings.log
  COMMAND ${KORVANE_DOCS_PYTHON} ${KORVANE_API_SPLITTER} ${KORVANE_API_DIR}/man/man3 ${PROJECT_SOURCE_DIR}/include
          ${KORVANE_API_DIR}/man3
  COMMAND ${CMAKE_COMMAND} -E touch ${KORVANE_API_DIR}/stamp
  DEPENDS ${KORVANE_API_HEADERS} ${KORVANE_API_MAIN_PAGE} ${KORVANE_API_DIR}/Doxyfile ${KORVANE_API_SPLITTER}
  COMMENT "API reference (Doxygen): HTML and section-3 manual pages"
  VERBATIM)
add_custom_target(korvane_api_docs ALL DEPENDS ${KORVANE_API_DIR}/stamp)

install(DIRECTORY ${KORVANE_API_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/api)
install(DIRECTORY ${KORVANE_API_DIR}/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
