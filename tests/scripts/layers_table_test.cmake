# The build's reading of the layer table, on a small table of its own: which library a file
# belongs to, which links are refused, and a table that names a library before its line.
#   cmake -DWORK=<scratch folder> -P tests/scripts/layers_table_test.cmake
cmake_minimum_required(VERSION 3.25)
set(layers ${CMAKE_CURRENT_LIST_DIR}/../../cmake/velmora_layers.cmake)
if(NOT WORK)
  message(FATAL_ERROR "WORK names no scratch folder")
endif()
set(work ${WORK})
file(MAKE_DIRECTORY ${work})

if(CASE STREQUAL "names_a_library_below")
  set(VELMORA_LAYER_TABLE ${work}/below.txt)
  include(${layers})
  return()
endif()

file(WRITE ${work}/layers.txt [[
# comment
base            :
model           : base
platform        : model base
platform_desktop platform/desktop_* platform/tray* : platform model base
core            : model base platform(temporary)
app             : core platform_desktop platform model base
shell app/shell_* : core model base
]])
set(VELMORA_LAYER_TABLE ${work}/layers.txt)
include(${layers})

set(failures 0)
macro(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}: '${actual}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# (file under src/, its library): the longest matching pattern wins.
set(owners
  "model/state/file.cpp=model"
  "platform/clipboard.cpp=platform"
  "platform/desktop_x11.cpp=platform_desktop"
  "platform/tray_icon.hpp=platform_desktop"
  "platform/sub/desktop_x11.cpp=platform"
  "app/shell_core.cpp=shell"
  "app/main.cpp=app"
  "gadget/a.cpp=")
foreach(row IN LISTS owners)
  string(REPLACE "=" ";" row "${row}")
  list(GET row 0 file)
  list(LENGTH row length)
  set(expected "")
  if(length GREATER 1)
    list(GET row 1 expected)
  endif()
  velmora_layer_owner(${file} owner)
  expect("owner of ${file}" "${owner}" "${expected}")
endforeach()

# (library, its links, the refused ones).
velmora_layer_refused(core "velmora_model;velmora_platform;fmt::fmt;velmora_options" refused)
expect("a temporary use" "${refused}" "")
velmora_layer_refused(platform "velmora_model;velmora_platform_desktop" refused)
expect("a library above" "${refused}" "velmora_platform_desktop")
velmora_layer_refused(shell "velmora_core;velmora_app;velmora_platform" refused)
expect("a library above and one not listed" "${refused}" "velmora_app;velmora_platform")

file(WRITE ${work}/below.txt "base : model\nmodel : base\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DCASE=names_a_library_below -DWORK=${work} -P ${CMAKE_CURRENT_LIST_FILE}
  RESULT_VARIABLE result ERROR_VARIABLE error)
# CMake wraps the message where the path makes it long.
string(REGEX REPLACE "[ \n]+" " " error "${error}")
if(result EQUAL 0 OR NOT error MATCHES "base uses model, which is not listed above it")
  message(SEND_ERROR "a table naming a library below its line was taken: ${error}")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
message(STATUS "layers_table_test: every case passed")
