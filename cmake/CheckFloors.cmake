# Checks that one room of the program includes nothing from a room on its own
# floor or above it:
#   cmake -DROOT=<source tree> -DROOM=<room> -DFLOORS=<table> [-DSTAMP=<file>]
#         -P CheckFloors.cmake
# FLOORS lists the floors from the bottom up, separated by "|", each the
# names of its rooms separated by spaces ("rules logrec|platform|files").
# Every .h and .cpp file under ROOT/ROOM is read; an #include "x/..." or
# <x/...> where x is a room not below ROOM's floor is reported, and the
# script fails. When all is well, it touches STAMP.
cmake_minimum_required(VERSION 3.20)

string(REPLACE "|" ";" floors "${FLOORS}")
set(floor_number 0)
set(own_floor "")
foreach(floor IN LISTS floors)
  string(REGEX MATCHALL "[^ ]+" rooms "${floor}")
  foreach(room IN LISTS rooms)
    set(floor_of_${room} ${floor_number})
    list(APPEND all_rooms ${room})
    if(room STREQUAL ROOM)
      set(own_floor ${floor_number})
    endif()
  endforeach()
  math(EXPR floor_number "${floor_number} + 1")
endforeach()
if(own_floor STREQUAL "")
  message(FATAL_ERROR "${ROOM} is in no floor of the table: ${FLOORS}")
endif()

file(GLOB_RECURSE files "${ROOT}/${ROOM}/*.h" "${ROOT}/${ROOM}/*.cpp")
set(faults "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_]+/")
  file(RELATIVE_PATH name "${ROOT}" "${file}")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "include[ \t]*[\"<]([A-Za-z0-9_]+)/" found "${line}")
    set(target ${CMAKE_MATCH_1})
    if(NOT target IN_LIST all_rooms OR target STREQUAL ROOM)
      continue()  # a library's header, or the room's own
    endif()
    if(floor_of_${target} GREATER_EQUAL own_floor)
      string(STRIP "${line}" line)
      string(APPEND faults "\n  ${name}: ${line}: ${target} is on floor ${floor_of_${target}}, "
                           "${ROOM} on floor ${own_floor}")
    endif()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "${ROOM} includes rooms that are not below it:${faults}\n"
                      "A room uses only the rooms on the floors below its own (CMakeLists.txt, "
                      "DUPSWEEP_FLOORS).")
endif()
if(DEFINED STAMP)
  get_filename_component(stamp_folder "${STAMP}" DIRECTORY)
  file(MAKE_DIRECTORY "${stamp_folder}")
  file(TOUCH "${STAMP}")
endif()
