# The layers, as the build sees them. Every library offers its own headers and
# no others: they are reached through a folder of links in the build tree
# (build/<preset>/layers/<target>/) that holds only them, named as the code
# includes them ("util/log.h"). A target therefore sees the headers of the
# libraries it links and nothing else, and an include against the layer order
# fails to compile. scripts/check-layers states the order itself.
#
#   zv_layer_headers(<target> <PUBLIC|INTERFACE> <path>...)
#
# Each <path> is a folder or a header below src/, as the includes name it:
# "util", "update/bundle", "platform/app.h".
function(zv_layer_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  # Made afresh at every configuration, so that a header moved or removed
  # leaves no link behind.
  file(REMOVE_RECURSE ${root})
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${path})
      message(FATAL_ERROR "zv_layer_headers(${target}): src/${path} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The headers directly in src/<folder> (not in its sub-folders), as paths
# below src/, for a library that shares its folder with another layer.
function(zv_headers_in out folder)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
       ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()
