# The program's rooms: each a folder of the source tree and one static
# library, on floors. A room uses only itself and the rooms on the floors
# below its own (rooms on one floor do not use each other). Before a room's
# library is compiled, CheckFloors.cmake reads every #include of the room's
# folder, and the build fails on one that names a room on its own floor or
# above. Each library links the rooms below it, so the program's link line
# names the rooms top floor first.
# DUPSWEEP_FLOORS lists the floors from the bottom up, each the names of its
# rooms separated by spaces.

# A room's library waits for no other to be built, only to be linked.
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)

# Declares room NAME (listed in DUPSWEEP_FLOORS) with its sources.
function(dupsweep_room name)
  set(sources ${ARGN})
  set(below "")
  set(found OFF)
  foreach(floor IN LISTS DUPSWEEP_FLOORS)
    string(REGEX MATCHALL "[^ ]+" rooms "${floor}")
    if(name IN_LIST rooms)
      set(found ON)
      break()
    endif()
    list(APPEND below ${rooms})
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "room ${name} is on no floor of DUPSWEEP_FLOORS")
  endif()

  list(JOIN DUPSWEEP_FLOORS "|" floors)
  set(stamp ${CMAKE_BINARY_DIR}/floors/${name}.checked)
  file(GLOB_RECURSE room_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.h
       ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DROOM=${name}
            "-DFLOORS=${floors}" -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckFloors.cmake
    DEPENDS ${room_files} ${PROJECT_SOURCE_DIR}/cmake/CheckFloors.cmake
    COMMENT "Checking that ${name}/ includes only the rooms below it"
    VERBATIM)

  add_library(dupsweep_${name} STATIC ${sources} ${stamp})
  target_include_directories(dupsweep_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(room IN LISTS below)
    target_link_libraries(dupsweep_${name} PUBLIC dupsweep_${room})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY DUPSWEEP_ROOM_LIBRARIES dupsweep_${name})
endfunction()

# Every folder of the tree with code of its own (a .h or .cpp file at its
# top) is a room on a floor, but those beside the program.
function(dupsweep_check_every_room_has_a_floor)
  list(JOIN DUPSWEEP_FLOORS " " listed)
  string(REGEX MATCHALL "[^ ]+" listed "${listed}")
  set(not_rooms bench cmake docs fuzz man packaging sample tests)
  file(GLOB entries RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${entry} OR entry IN_LIST not_rooms OR
       entry IN_LIST listed)
      continue()
    endif()
    file(GLOB code ${PROJECT_SOURCE_DIR}/${entry}/*.h ${PROJECT_SOURCE_DIR}/${entry}/*.cpp)
    if(code)
      message(FATAL_ERROR "${entry}/ holds code but is on no floor of DUPSWEEP_FLOORS "
                          "(CMakeLists.txt): give the room its floor")
    endif()
  endforeach()
endfunction()
