# Rooms: how the build holds the layers apart.
#
# Every folder of headers is a room. The build gives each room an include root of its own
# under build/rooms/NAME, in which the room's headers appear (as links) under the path the
# sources spell them with ("platform/data/ado.h", "connection/CParse.h", "host/output.h").
# A target sees only the rooms it is given: its own, and those of the layers it may use
# (target_link_libraries to a layer passes on that layer's public rooms). An include across
# a forbidden line names a header that is on no include path of the target, and fails to
# build. No target is given src/ or the top of the tree as an include path, except the
# tests and benchmarks, which see every room.
#
# orv_room(NAME PREFIX DIR... [RECURSE]): the headers *.h of each DIR (and of its
# subfolders, with RECURSE, keeping their relative paths) reachable as "PREFIX/<file>"
# through the interface target orv_room_NAME. A room may span a public folder (under
# include/orvpains/, installed for in-process callers) and a private one (under src/).
# Adding or removing a header re-runs the configuration (the links follow).
function(orv_room name prefix)
  cmake_parse_arguments(ROOM "RECURSE" "" "" ${ARGN})
  set(root "${CMAKE_BINARY_DIR}/rooms/${name}")
  file(REMOVE_RECURSE "${root}")
  foreach(dir ${ROOM_UNPARSED_ARGUMENTS})
    if(ROOM_RECURSE)
      file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.h")
    else()
      file(GLOB headers CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.h")
    endif()
    foreach(h ${headers})
      get_filename_component(sub "${root}/${prefix}/${h}" DIRECTORY)
      file(MAKE_DIRECTORY "${sub}")
      file(CREATE_LINK "${dir}/${h}" "${root}/${prefix}/${h}" SYMBOLIC)
    endforeach()
  endforeach()
  add_library(orv_room_${name} INTERFACE)
  target_include_directories(orv_room_${name} INTERFACE "$<BUILD_INTERFACE:${root}>")
  set_property(GLOBAL APPEND PROPERTY ORV_ALL_ROOMS orv_room_${name})
endfunction()

# orv_sees_every_room(TARGET): tests and benchmarks reach into every room.
function(orv_sees_every_room target)
  get_property(rooms GLOBAL PROPERTY ORV_ALL_ROOMS)
  target_link_libraries(${target} PRIVATE ${rooms})
endfunction()
