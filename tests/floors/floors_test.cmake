# The floor check of the build (cmake/CheckFloors.cmake): the source tree
# passes it, and in a tree of its own each planted include that points to a
# room on the same floor or above fails it, naming the file, while includes
# of the rooms below, of the room itself and of libraries pass.
#   cmake -DROOT=<source tree> -DFLOORS=<the build's table> -DWORK=<scratch>
#         -P floors_test.cmake
cmake_minimum_required(VERSION 3.20)
set(check ${ROOT}/cmake/CheckFloors.cmake)
set(failures 0)

function(run_check root room floors result_var output_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DROOM=${room} "-DFLOORS=${floors}" -P ${check}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

function(fail text)
  message(SEND_ERROR "${text}")
endfunction()

# The tree as it is.
string(REPLACE "|" " " rooms "${FLOORS}")
string(REGEX MATCHALL "[^ ]+" rooms "${rooms}")
foreach(room IN LISTS rooms)
  run_check(${ROOT} ${room} "${FLOORS}" result output)
  if(NOT result EQUAL 0)
    fail("the source tree's ${room}/ fails the floor check:\n${output}")
  endif()
endforeach()

# Planted trees: each case is one file with one line, the room checked, and
# the text the check must report ("" when it must pass).
set(table "rules logrec|platform|files|index|driver")
set(cases
  "index/planted.cpp|#include \"driver/options.h\"|index|index/planted.cpp: #include \"driver/options.h\": driver is on floor 4, index on floor 3"
  "index/planted.h|#include <driver/options.h>|index|driver is on floor 4, index on floor 3"
  "index/deep/planted.cpp|  #  include \"driver/run.h\"|index|index/deep/planted.cpp"
  "rules/planted.h|#include \"logrec/log_record.h\"|rules|logrec is on floor 0, rules on floor 0"
  "platform/posix/planted.cpp|#include \"files/record_files.h\"|platform|files is on floor 2, platform on floor 1"
  "files/planted.cpp|#include \"index/scratch_files.h\"|files|index is on floor 3, files on floor 2"
  "driver/planted.cpp|#include \"index/x.h\"\n#include \"rules/y.h\"\n#include \"driver/z.h\"|driver|"
  "index/planted.cpp|#include \"files/record_files.h\"\n#include \"index/index_node.h\"|index|"
  "index/planted.cpp|#include <gtest/gtest.h>\n#include <sys/stat.h>\n#include \"fake_platform.h\"|index|"
  "index/planted.cpp|// #include \"driver/options.h\" was here|index|"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 text)
  list(GET parts 2 room)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 3)
    list(GET parts 3 expected)
  endif()
  string(REPLACE "\\n" "\n" text "${text}")
  file(REMOVE_RECURSE ${WORK})
  file(WRITE ${WORK}/${file} "${text}\n")
  run_check(${WORK} ${room} "${table}" result output)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      fail("${file} with '${text}' should pass the check of ${room}/:\n${output}")
    endif()
  elseif(result EQUAL 0)
    fail("${file} with '${text}' passes the check of ${room}/")
  else()
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      fail("${file} with '${text}': the check does not say '${expected}':\n${output}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
