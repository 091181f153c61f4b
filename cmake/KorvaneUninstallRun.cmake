cmake_minimum_required(VERSION 3.25)

# Removes what the last `cmake --install` of KORVANE_BUILD_DIR installed (its
# install_manifest.txt), then the directories that install created
# (install_created_dirs.txt, see KorvaneUninstall.cmake) and that are empty
# now, deepest first. Says what it removed.
#
# usage: cmake -DKORVANE_BUILD_DIR=BUILD -P KorvaneUninstallRun.cmake

set(manifest ${KORVANE_BUILD_DIR}/install_manifest.txt)
set(created_file ${KORVANE_BUILD_DIR}/install_created_dirs.txt)
if(NOT EXISTS ${manifest})
  message(FATAL_ERROR "Nothing to uninstall: ${manifest} does not exist (it is written by cmake --install)")
endif()
file(STRINGS ${manifest} files)
# cpack installs into its staging folder with the same rules, and the
# manifest it leaves lists that folder instead of the real install.
foreach(file IN LISTS files)
  if(file MATCHES "/_CPack_Packages/")
    message(FATAL_ERROR "install_manifest.txt lists cpack's staging folder, not an install: "
      "run cmake --install ${KORVANE_BUILD_DIR} (with the same prefix) again, then uninstall")
  endif()
endforeach()
set(created)
if(EXISTS ${created_file})
  file(STRINGS ${created_file} created)
endif()

set(removed 0)
set(parents)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    file(REMOVE "${file}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
      message(FATAL_ERROR "Could not remove ${file}")
    endif()
    message(STATUS "Removed: ${file}")
    math(EXPR removed "${removed} + 1")
  else()
    message(STATUS "Not there: ${file}")
  endif()
  get_filename_component(parent "${file}" DIRECTORY)
  list(APPEND parents "${parent}")
endforeach()

# A directory goes if it is empty and install created it or a directory
# above it; its parent is looked at next.
function(korvane_was_created dir result)
  set(${result} FALSE PARENT_SCOPE)
  while(TRUE)
    if(dir IN_LIST created)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    get_filename_component(up "${dir}" DIRECTORY)
    if(up STREQUAL dir)
      return()
    endif()
    set(dir "${up}")
  endwhile()
endfunction()

set(removed_dirs 0)
list(REMOVE_DUPLICATES parents)
# Deepest first, so that a folder is emptied before its parent is looked at.
list(SORT parents ORDER DESCENDING)
while(parents)
  list(POP_FRONT parents dir)
  if(NOT IS_DIRECTORY "${dir}" OR IS_SYMLINK "${dir}")
    continue()
  endif()
  file(GLOB entries LIST_DIRECTORIES true "${dir}/*" "${dir}/.*")
  korvane_was_created("${dir}" ours)
  if(entries OR NOT ours)
    continue()
  endif()
  # rmdir removes nothing but an empty directory, whatever came in meanwhile.
  execute_process(COMMAND rmdir "${dir}" RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed)
    message(STATUS "Removed directory: ${dir}")
    math(EXPR removed_dirs "${removed_dirs} + 1")
    get_filename_component(up "${dir}" DIRECTORY)
    list(APPEND parents "${up}")
    list(REMOVE_DUPLICATES parents)
    list(SORT parents ORDER DESCENDING)
  endif()
endwhile()
file(REMOVE ${created_file})
message(STATUS "Uninstalled ${removed} files of ${manifest}, and ${removed_dirs} directories")
