# Writes the C and C++ files of ours that a build compiles, one a line,
# sorted and each once, from that build's compile database: the static
# checks take their files from here, so a source moved to another folder
# or added to a target is checked without anyone naming it.
#
#   cmake -DDATABASE=build/tidy/compile_commands.json -DSOURCE_DIR=$PWD
#         -DOUT=list.txt -P scripts/compiled-files.cmake
#
# Left out: what the build generates (the embedded page, precompiled
# headers: anything in the build's own folder), third-party code
# (FetchContent's _deps, GoogleTest wherever it comes from), files outside
# the source tree, and what is not C or C++ (the Windows version
# resources).
cmake_minimum_required(VERSION 3.25)

foreach(var DATABASE SOURCE_DIR OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compiled-files.cmake: -D${var}=... is missing")
  endif()
endforeach()
if(NOT EXISTS "${DATABASE}")
  message(FATAL_ERROR "compiled-files.cmake: no compile database at ${DATABASE}")
endif()

cmake_path(ABSOLUTE_PATH SOURCE_DIR NORMALIZE)
cmake_path(ABSOLUTE_PATH DATABASE NORMALIZE)
cmake_path(GET DATABASE PARENT_PATH binary_dir)

file(READ "${DATABASE}" db)
string(JSON count LENGTH "${db}")
set(files "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET "${db}" ${i} file)
    string(JSON dir GET "${db}" ${i} directory)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${dir}" NORMALIZE)
    cmake_path(IS_PREFIX SOURCE_DIR "${file}" NORMALIZE ours)
    cmake_path(IS_PREFIX binary_dir "${file}" NORMALIZE generated)
    if(NOT ours OR generated OR NOT file MATCHES "\\.(c|cc|cpp|cxx)$")
      continue()
    endif()
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE relative)
    if(relative MATCHES "(^|/)(_deps|googletest|googlemock)/")
      continue()
    endif()
    list(APPEND files "${file}")
  endforeach()
endif()
list(REMOVE_DUPLICATES files)
list(SORT files)
list(JOIN files "\n" text)
if(files)
  string(APPEND text "\n")
endif()
file(WRITE "${OUT}" "${text}")
