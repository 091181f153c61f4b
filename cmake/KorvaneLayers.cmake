# How the library's folders become layers that can only include downwards.
#
# Sources include one another by their path from the repository root
# ("transport/IHidCom.h"), but the repository root is never an include
# directory. Instead every folder gets an include root of its own in the build
# tree, holding nothing but a link to that folder, and a target sees a
# folder's headers only through that root: its own, and those of the layers it
# links. An include of a layer that is not linked (an upward include) then
# fails to compile.

# Every target of ours links this for its warnings.
add_library(korvane_warnings INTERFACE)
# Designated initialisers that leave fields at their defaults are intended.
target_compile_options(korvane_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wno-missing-field-initializers)

# The public headers (KorvaneSDK.h, KorvaneSDKExperimental.h): every layer may include them.
add_library(korvane_public_headers INTERFACE)
target_include_directories(korvane_public_headers INTERFACE ${PROJECT_SOURCE_DIR}/include)

# korvane_include_root(<target> <INTERFACE|PUBLIC> <folder>...): gives the
# target (and, with PUBLIC or INTERFACE, what links it) the include root of
# each folder, a path relative to the repository root such as "stream" or
# "tools/emulator". A folder may also name a single header.
function(korvane_include_root target scope)
  foreach(folder IN LISTS ARGN)
    string(REPLACE "/" "_" root_name "${folder}")
    set(root ${PROJECT_BINARY_DIR}/include-roots/${root_name})
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${root}/${folder}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
  endforeach()
endfunction()

# korvane_layer(<name> <folder> [OBJECT] SOURCES <files>... [LINKS <layers>...]):
# a static (or object) library of one folder, linking PRIVATE to the layers
# below it.
# Those whose headers appear in its own headers must be linked again by its
# consumers, which keeps every dependency written where it is used.
function(korvane_layer name folder)
  cmake_parse_arguments(LAYER "OBJECT" "" "SOURCES;LINKS" ${ARGN})
  if(LAYER_OBJECT)
    add_library(${name} OBJECT ${LAYER_SOURCES})
  else()
    add_library(${name} STATIC ${LAYER_SOURCES})
  endif()
  korvane_include_root(${name} PUBLIC ${folder})
  target_link_libraries(${name} PUBLIC korvane_public_headers PRIVATE korvane_warnings ${LAYER_LINKS})
endfunction()
